# Compute: the API on ECS, a worker Lambda fed by the order queue.
resource "aws_ecs_service" "api" {
  name            = "shop-api"
  task_definition = aws_ecs_task_definition.api_task.arn
  desired_count   = 3

  load_balancer {
    target_group_arn = aws_lb_target_group.api_tg.arn
    container_name   = "api"
    container_port   = 8080
  }

  network_configuration {
    subnets = [aws_subnet.app.id]
  }
}

resource "aws_ecs_task_definition" "api_task" {
  family = "shop-api"
  container_definitions = jsonencode([{
    name  = "api"
    image = "shop/api:1.4.2"
    environment = [
      { name = "DATABASE_HOST", value = aws_db_instance.orders.address },
      { name = "CACHE_HOST", value = aws_elasticache_cluster.sessions.cache_nodes[0].address },
      { name = "QUEUE_URL", value = aws_sqs_queue.order_events.url },
    ]
  }])
}

resource "aws_lambda_function" "fulfilment" {
  function_name = "shop-fulfilment"
  role          = aws_iam_role.fulfilment_role.arn
  handler       = "main.handler"
  runtime       = "python3.11"

  environment {
    variables = {
      ORDERS_TABLE = aws_dynamodb_table.shipments.name
      RECEIPTS     = "s3://${aws_s3_bucket.receipts.bucket}/receipts"
    }
  }
}

resource "aws_lambda_event_source_mapping" "order_events_trigger" {
  event_source_arn = aws_sqs_queue.order_events.arn
  function_name    = aws_lambda_function.fulfilment.arn
}

resource "aws_iam_role" "fulfilment_role" {
  name               = "shop-fulfilment"
  assume_role_policy = file("${path.module}/policies/lambda-assume.json")
}

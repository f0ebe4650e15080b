# Data stores: orders database, session cache, queues and buckets.
resource "aws_db_instance" "orders" {
  identifier        = "shop-orders"
  engine            = "postgres"
  instance_class    = "db.r6g.large"
  allocated_storage = 100
  db_subnet_group_name = aws_db_subnet_group.orders_subnets.name

  lifecycle {
    prevent_destroy = true
  }
}

resource "aws_db_subnet_group" "orders_subnets" {
  name       = "shop-orders"
  subnet_ids = [aws_subnet.app.id]
}

resource "aws_elasticache_cluster" "sessions" {
  cluster_id      = "shop-sessions"
  engine          = "redis"
  node_type       = "cache.t4g.small"
  num_cache_nodes = 1
  subnet_group_name = aws_elasticache_subnet_group.sessions_subnets.name
}

resource "aws_elasticache_subnet_group" "sessions_subnets" {
  name       = "shop-sessions"
  subnet_ids = [aws_subnet.app.id]
}

resource "aws_sqs_queue" "order_events" {
  name                       = "shop-orders"
  visibility_timeout_seconds = 60
  redrive_policy = jsonencode({
    deadLetterTargetArn = aws_sqs_queue.order_events_dlq.arn
    maxReceiveCount     = 5
  })
}

resource "aws_sqs_queue" "order_events_dlq" {
  name = "shop-orders-dlq"
}

resource "aws_dynamodb_table" "shipments" {
  name         = "shop-shipments"
  billing_mode = "PAY_PER_REQUEST"
  hash_key     = "order_id"

  attribute {
    name = "order_id"
    type = "S"
  }
}

resource "aws_s3_bucket" "receipts" {
  bucket = "shop-receipts"
}

# Network and load balancing for the shop.
resource "aws_vpc" "main" {
  cidr_block = "10.0.0.0/16"
  tags = {
    Name = "shop"
  }
}

resource "aws_subnet" "app" {
  vpc_id     = aws_vpc.main.id
  cidr_block = cidrsubnet(aws_vpc.main.cidr_block, 8, 1)
}

resource "aws_lb" "public" {
  name               = "shop-public"
  load_balancer_type = "application"
  subnets            = [aws_subnet.app.id]
}

resource "aws_lb_target_group" "api_tg" {
  name   = "shop-api"
  port   = 8080
  vpc_id = aws_vpc.main.id
}

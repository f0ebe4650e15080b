resource "aws_s3_bucket" "logs" {
  bucket = "logs-${var.env}"
  tags   = { env = var.env }
  policy = <<-EOT
    {"Version": "2012-10-17"}
    EOT
}
lifecycle { prevent_destroy = true }

resource "aws_security_group" "sg" {
  dynamic "ingress" {
    for_each = var.rules
    content {
      from_port   = ingress.value.from
      cidr_blocks = lookup(ingress.value, "cidrs", null)
    }
  }
}

locals {
  names   = [for k, v in var.map : upper(k) if v != null]
  by_zone = { for s in aws_subnet.private : s.availability_zone => s.id... }
  ids     = aws_subnet.private[*].id
  legacy  = aws_subnet.private.*.id
  first   = var.list.0
  sum     = -a + b * (c - d) / 2 % 3
  ok      = !x || y && z == 1.5e3
}

output "o" {
  value = concat(var.a, [for x in var.b : x]...)
  arn   = provider::aws::arn_parse(var.arn).region
  obj   = { "key" : 1, (var.k) = 2, nested = { a = [] } }
}

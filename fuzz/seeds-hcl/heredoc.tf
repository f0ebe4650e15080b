resource "aws_iam_policy" "p" {
  policy = <<-EOT
    {
      "Version": "2012-10-17",
      %{ for s in var.statements ~}
      "Sid": "${s}",
      %{ endfor ~}
      "Literal": "$${not_interpolated}"
    }
  EOT
  raw = <<EOF
  keep indentation
EOF
}

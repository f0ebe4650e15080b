a = "unterminated
b = <<EOT
no end

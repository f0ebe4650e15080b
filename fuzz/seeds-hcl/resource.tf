resource "aws_instance" "web" {
  count         = var.enabled ? 2 : 0
  ami           = data.aws_ami.ubuntu.id
  instance_type = "t3.micro"
  subnet_id     = aws_subnet.main[count.index].id
  tags = merge(var.tags, { Name = "web-${count.index}" })

  lifecycle { create_before_destroy = true }
}

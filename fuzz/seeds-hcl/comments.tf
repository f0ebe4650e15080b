# hash comment
// slash comment
/* block
   comment */
module "vpc" {
  source = "terraform-aws-modules/vpc/aws" # trailing
  azs    = slice(data.aws_availability_zones.available.names, 0, 3) /* inline */
}

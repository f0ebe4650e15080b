terraform { required_version = ">= 1.0" }
provider "aws" {}
bare label { x = 1 }

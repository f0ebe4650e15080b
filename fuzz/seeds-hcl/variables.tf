variable "cidr" {
  type    = list(string)
  default = ["10.0.0.0/16", "10.1.0.0/16",]
  validation {
    condition     = length(var.cidr) > 0 && can(cidrhost(var.cidr[0], 0))
    error_message = "Give at least one \"CIDR\" block."
  }
}

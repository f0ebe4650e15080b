a { b = "foo"
}
c { d {} }
e { f "x" { g = 1 } }
h { i = 1, j = 2 }
k {
  l {

données = "été"
tag "naïve" étiquette {
  clé = données
}

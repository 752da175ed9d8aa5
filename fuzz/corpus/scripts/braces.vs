// void
{ int a = 1; if a then [ Write("x" + a); ] }

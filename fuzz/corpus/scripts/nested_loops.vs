// void
int i;
while i < 1 do while i < 1 do while i < 1 do while i < 1 do
while i < 1 do while i < 1 do while i < 1 do while i < 1 do
  while i < 1 do i += 1;

// void
/* The main script of a people that holds its ground: it watches, it never
   sends an army out. */
int rounds;
while (1) {
  rounds += 1;
  Sleep(10000);
}

// void
/* The main script of a computer player. It runs as long as the player
   plays; the decisions come as the AI's functions arrive. Until then it only
   keeps its rhythm. */
int rounds;
while (1) {
  rounds += 1;
  Sleep(5000);
}

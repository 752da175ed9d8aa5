// void
/* The main script of a computer player. It runs as long as the player
   plays: every round it ranks the areas of the map for its player
   ("CalcGAIKAPriority.vs") and gives each the strategy "GetGAIKAStrat.vs"
   asks for, starting it where another one runs. */
int me;
int rounds;
int count;
int i;
int want;
GAIKA g;
me = AIGetPlayer();
while (1) {
  rounds += 1;
  count = GAIKACount();
  i = 1;
  while (i < count) {
    g = GetGAIKA(i);
    g.SetPriority(me, g.CalcPriority(me));
    want = g.GetStrat(me);
    if (want != g.StratRunning(me)) g.RunStrat(me, want);
    i += 1;
  }
  Sleep(5000);
}

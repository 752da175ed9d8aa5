// void
/* The main script of a computer player. It runs as long as the player
   plays: every round it ranks the areas of the map for its player
   ("CalcGAIKAPriority.vs") and gives each the strategy "GetGAIKAStrat.vs"
   asks for, starting it where another one runs; then each of its
   settlements without an economy script gets the one "GetEconomyScript.vs"
   proposes. */
int me;
int rounds;
int count;
int i;
int want;
GAIKA g;
Settlement set;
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
  i = 0;
  count = MaxSetIdx();
  while (i < count) {
    set = IdxToSet(i);
    if (set.IsOwn(me) && set.EconomyScript() == 0) set.RunEconomyScript(set.GetEconomyScript(me));
    i += 1;
  }
  Sleep(5000);
}

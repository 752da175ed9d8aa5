// void, GAIKA gaika
/* The strategy of an area the player has not explored: its smallest free
   squad (or a scout an earlier explorer left on the way) walks to the
   area's centre; once it stands in the area, the area is explored and the
   scout is free again. A scout that has not got there after "ExploreWait"
   gives the area up as explored. */
int me;
int n;
int i;
int best;
int have;
Squad sq;
Squad scout;
me = AIGetPlayer();
have = 0;
while (!gaika.Explored(me)) {
  if (have == 1 && scout.Size() == 0) have = 0;
  if (have == 0) {
    n = NumSquads(me);
    i = 1;
    best = 0;
    while (i < n) {
      sq = GetSquad(me, i);
      if (sq.Size() > 0 && !sq.TestFlags(1) && !sq.TestFlags(4)) {
        if (sq.State() == SS_EXPLORE) {
          scout = sq;
          have = 1;
          i = n;
        } else if (!sq.TestFlags(8) && (best == 0 || sq.Size() < best)) {
          best = sq.Size();
          scout = sq;
        }
      }
      i += 1;
    }
    if (best > 0) have = 1;
    if (have == 1) scout.SetCmd(SS_EXPLORE, 8, 0, "move", gaika.Center());
  } else if (scout.GAIKAIn() == gaika || scout.StateTime() >= AIVar(me, ExploreWait)) {
    /* There, or never getting there (the heart of the area cannot be
       reached from where the scout stands: the area is given up as
       explored, so that the next one's turn comes). The scout is free again
       before the area counts as explored, since the main script then stops
       this strategy, maybe before its end. */
    scout.SetState(SS_IDLE, 0, 8);
    have = 0;
    gaika.Explore(me, true);
  }
  Sleep(2000);
}
if (have == 1) scout.SetState(SS_IDLE, 0, 8);
while (1) Sleep(5000);

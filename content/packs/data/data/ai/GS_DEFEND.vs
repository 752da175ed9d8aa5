// void, GAIKA gaika
/* The strategy of an area the player holds: its squads standing there fight
   the enemies they see and stand again once none is left. Squads that
   another strategy took (locked) and supply squads are left alone. */
int me;
int n;
int i;
Squad sq;
Unit leader;
Obj target;
me = AIGetPlayer();
while (1) {
  n = NumSquads(me);
  i = 1;
  while (i < n) {
    sq = GetSquad(me, i);
    /* Flags: 1 no AI, 4 supply, 8 taken by another strategy. */
    if (sq.Size() > 0 && sq.GAIKAIn() == gaika && !sq.TestFlags(1) && !sq.TestFlags(4) && !sq.TestFlags(8)) {
      leader = sq.Leader();
      target = leader.BestTargetInSquadSight();
      if (target.IsValid()) {
        if (sq.State() != SS_DEFEND) sq.SetCmd(SS_DEFEND, 0, 0, "attack", target);
      } else if (sq.State() == SS_DEFEND) {
        sq.SetState(SS_IDLE);
      }
    }
    i += 1;
  }
  Sleep(2000);
}

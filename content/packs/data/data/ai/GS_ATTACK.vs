// void, GAIKA gaika
/* The strategy of an area the player wants to take: every free squad but
   the first (which keeps home) is locked for it and sent there through the
   order queue; in the area each fights what it sees, else advances on the
   area's heart. It lasts until the settlement is the player's. */
int me;
int n;
int i;
int kept;
Squad sq;
Unit leader;
Obj target;
Settlement s;
me = AIGetPlayer();
while (1) {
  s = gaika.settlement();
  if (s.IsValid() && s.player() == me) {
    /* Taken: the squads are free again. */
    n = NumSquads(me);
    i = 1;
    while (i < n) {
      sq = GetSquad(me, i);
      if (sq.Size() > 0 && sq.AIDest() == gaika) sq.SetState(SS_IDLE, 0, 8);
      i += 1;
    }
    return;
  }
  n = NumSquads(me);
  i = 1;
  kept = 0;
  while (i < n) {
    sq = GetSquad(me, i);
    if (sq.Size() > 0 && !sq.TestFlags(1) && !sq.TestFlags(4)) {
      if (sq.GAIKAIn() == gaika && sq.TestFlags(8)) {
        leader = sq.Leader();
        target = leader.BestTargetInSquadSight();
        if (target.IsValid()) sq.SetCmd(SS_ATTACK, 8, 0, "attack", target);
        else if (sq.State() != SS_ATTACK) sq.SetCmd(SS_ATTACK, 8, 0, "advance", gaika.Center());
      } else if (!sq.TestFlags(8)) {
        if (kept == 0) kept = 1;
        else {
          sq.Lock();
          sq.SetState(SS_GATHER);
          sq.SendTo(gaika, gaika.GetPriority(me));
        }
      }
    }
    i += 1;
  }
  Sleep(2000);
}

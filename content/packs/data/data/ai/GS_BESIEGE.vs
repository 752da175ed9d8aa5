// void, GAIKA gaika
/* The strategy of another people's town behind walls: the free squads (all
   but one, which keeps home) are locked for the siege and marched before
   the gate nearest each ("AIOSendSquad.vs" sends them to the area's point
   for their leader). Those that arrived wait there until their strength
   reaches "SiegeStrength" or "SiegeWait" has passed since the first came;
   then they storm the town, fighting what they see on the way to its
   heart. It lasts until the town is the player's. */
int me;
int n;
int i;
int kept;
int gathered;
int since;
int storm;
Squad sq;
Unit leader;
Obj target;
Settlement s;
point at;
me = AIGetPlayer();
storm = 0;
since = 0;
while (1) {
  s = gaika.settlement();
  if (s.IsValid() && s.player() == me) {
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
  gathered = 0;
  while (i < n) {
    sq = GetSquad(me, i);
    if (sq.Size() > 0 && !sq.TestFlags(1) && !sq.TestFlags(4)) {
      if (sq.TestFlags(8) && sq.State() == SS_GATHER && sq.AIDest() == gaika) {
        /* Before the gate: count it, or storm with the rest. */
        leader = sq.Leader();
        at = gaika.GetDestPoint(leader);
        if (leader.DistTo(at) < 400) gathered += sq.Eval();
        if (storm == 1) sq.SetCmd(SS_ATTACK, 8, 0, "advance", gaika.Center());
      } else if (sq.TestFlags(8) && sq.State() == SS_ATTACK && sq.AIDest() == gaika) {
        leader = sq.Leader();
        target = leader.BestTargetInSquadSight();
        if (target.IsValid()) sq.SetCmd(SS_ATTACK, 8, 0, "attack", target);
      } else if (!sq.TestFlags(8)) {
        if (kept == 0) kept = 1;
        else {
          sq.Lock();
          sq.SetState(SS_GATHER);
          sq.SendTo(gaika, gaika.GetPriority(me) + 10);
        }
      }
    }
    i += 1;
  }
  if (gathered > 0 && since == 0) since = GetTime();
  if (storm == 0 && gathered > 0 && (gathered >= AIVar(me, SiegeStrength) || GetTime() - since >= AIVar(me, SiegeWait))) {
    storm = 1;
  }
  Sleep(2000);
}

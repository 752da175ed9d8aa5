// void, GAIKA gaika
/* The strategy of another people's town behind walls: the free squads (all
   but one, which keeps home) are locked for the siege and marched before
   the gate nearest each ("AIOSendSquad.vs" sends them to the area's point
   for their leader). Those that arrived wait there until their strength
   reaches "SiegeStrength" or "SiegeWait" has passed since the first came.
   Then each besieges the gate nearest its leader ("Squad::Siege"): the
   fighters that cannot hurt a gate set down catapults of their people on
   the places facing it (two at most) and crew them in squads of their own
   (state SS_SIEGE, kept locked here), the others storm the gate or wait
   beyond the catapults. The siege is looked at again every "SiegeLook"
   while the gate stands; with every gate broken the squads fight what they
   see, else advance on the town's heart. It lasts until the town is the
   player's. */
int me;
int n;
int i;
int j;
int kept;
int gathered;
int since;
int storm;
int best;
int d;
Squad sq;
Unit leader;
Obj target;
Obj one;
Gate gate;
Gate other;
Settlement s;
ObjList parts;
point at;
me = AIGetPlayer();
storm = 0;
since = 0;
while (1) {
  s = gaika.settlement();
  if (s.IsValid() && s.player() == me) {
    /* Taken: the squads and the machines' crews are free again. */
    n = NumSquads(me);
    i = 1;
    while (i < n) {
      sq = GetSquad(me, i);
      if (sq.Size() > 0 && (sq.AIDest() == gaika || sq.State() == SS_SIEGE)) sq.SetState(SS_IDLE, 0, 8);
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
      leader = sq.Leader();
      /* The standing gate of the town nearest the squad's leader. */
      gate = other;
      if (sq.TestFlags(8) && leader.IsValid() && s.IsValid()) {
        parts = s.Buildings();
        best = 0;
        j = 0;
        while (j < parts.count()) {
          one = parts[j];
          if (one.AsGate().IsValid() && !one.AsBuilding().IsBroken()) {
            d = leader.DistTo(one);
            if (!gate.IsValid() || d < best) {
              gate = one.AsGate();
              best = d;
            }
          }
          j += 1;
        }
      }
      if (sq.State() == SS_SIEGE) {
        /* Builders and crews of the siege machines: no other strategy takes them. */
        if (!sq.TestFlags(8)) sq.Lock();
      } else if (sq.TestFlags(8) && sq.State() == SS_GATHER && sq.AIDest() == gaika) {
        /* Before the gate: count it, or besiege with the rest. */
        at = gaika.GetDestPoint(leader);
        if (leader.DistTo(at) < 400) gathered += sq.Eval();
        if (storm == 1) {
          if (gate.IsValid()) sq.Siege(gate, 2, SS_SIEGE, SS_ATTACK);
          else sq.SetCmd(SS_ATTACK, 8, 0, "advance", gaika.Center());
        }
      } else if (sq.TestFlags(8) && sq.State() == SS_ATTACK && sq.AIDest() == gaika) {
        if (gate.IsValid()) {
          if (sq.StateTime() >= AIVar(me, SiegeLook)) sq.Siege(gate, 2, SS_SIEGE, SS_ATTACK);
        } else {
          target = leader.BestTargetInSquadSight();
          if (target.IsValid()) sq.SetCmd(SS_ATTACK, 8, 0, "attack", target);
          else if (sq.StateTime() >= AIVar(me, SiegeLook)) sq.SetCmd(SS_ATTACK, 8, 0, "advance", gaika.Center());
        }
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

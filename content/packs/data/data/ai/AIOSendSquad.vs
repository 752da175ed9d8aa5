// void, SquadList l, GAIKA g
/* The order that sends squads to an area: every squad of the list marches
   to the area's point for its leader (before a town, the ground beyond the
   gate nearest it) and fights what it meets on the way. The builders and
   crews of a siege's catapults (SS_SIEGE) stay at their machines. */
Squad sq;
Unit leader;
if (!l.Rewind()) return;
while (!l.EOL()) {
  sq = l.Cur();
  leader = sq.Leader();
  if (leader.IsValid() && sq.State() != SS_SIEGE) sq.SetCmd(sq.State(), 0, 0, "advance", g.GetDestPoint(leader));
  l.Next();
}

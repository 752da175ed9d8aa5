// int, GAIKA g, int idPlayer
/* The strategy of an area: a settlement of the player is defended; another
   people's town (a hall behind walls) that may be attacked is besieged, and
   their other settlements that rank high enough (a neighbour of the
   player's own) are attacked. Of the areas without a settlement that the
   player has not explored, the first it can reach is explored; the rest
   keep none. The villages and sites of nobody's (players 15 and 16) are
   left alone. */
Settlement s;
int i;
int count;
GAIKA other;
if (g.Type() == 1) {
  s = g.settlement();
  if (s.player() == idPlayer) return GS_DEFEND;
  if (s.player() < 1 || s.player() > 14) return GS_NONE;
  if (g.NoAttack(idPlayer)) return GS_NONE;
  if (s.IsStronghold()) return GS_BESIEGE;
  if (g.GetPriority(idPlayer) >= 50) return GS_ATTACK;
  return GS_NONE;
}
if (g.Explored(idPlayer) || !g.CanExplore(idPlayer)) return GS_NONE;
/* One scout at a time: only the first area waiting to be explored. */
count = GAIKACount();
i = 1;
while (i < GAIKA::ID(g)) {
  other = GetGAIKA(i);
  if (other.Type() != 1 && !other.Explored(idPlayer) && other.CanExplore(idPlayer)) return GS_NONE;
  i += 1;
}
return GS_EXPLORE;

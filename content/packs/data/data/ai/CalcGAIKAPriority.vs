// int, int idPlayer, GAIKA g
/* The priority of an area for a player: its own settlements first (what it
   holds it keeps), then the settlements of others, each more for every
   neighbouring settlement the player holds; explored areas before those it
   could explore next. An area the player is told to leave alone ranks
   last. */
int p;
Settlement s;
if (g.NoAttack(idPlayer)) return 0;
p = 1;
if (g.Type() == 1) {
  s = g.settlement();
  if (s.player() == idPlayer) p += 100;
  else p += 40;
}
p += 10 * g.ControlledNeighbors(idPlayer);
if (g.Explored(idPlayer)) p += 5;
else if (g.CanExplore(idPlayer)) p += 3;
return p;

// int, GAIKA g, int idPlayer
/* The strategy of an area: a settlement of the player is defended; another
   one that ranks high enough (a neighbour of the player's own, or one it
   knows) and may be attacked is attacked; the rest keep none. */
Settlement s;
if (g.Type() != 1) return GS_NONE;
s = g.settlement();
if (s.player() == idPlayer) return GS_DEFEND;
if (g.NoAttack(idPlayer)) return GS_NONE;
if (g.GetPriority(idPlayer) >= 50) return GS_ATTACK;
return GS_NONE;

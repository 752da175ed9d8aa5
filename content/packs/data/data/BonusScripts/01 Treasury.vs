// void, Settlement set, int playerid
/* A full treasury: the player's first town starts with a thousand gold more. */
if (set.IsValid()) set.SetGold(set.gold() + 1000);

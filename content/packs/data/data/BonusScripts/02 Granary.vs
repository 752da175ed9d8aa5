// void, Settlement set, int playerid
/* A full granary: the player's first town starts with a thousand food more. */
if (set.IsValid()) set.SetFood(set.food() + 1000);

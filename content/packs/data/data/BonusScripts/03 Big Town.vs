// void, Settlement set, int playerid
/* A big town: the player's first town has room for twenty more people and
   ten of them move in at once. A player without a town gets nothing. */
if (set.IsValid()) {
	set.AddToMaxPopulation(20);
	set.AddToPopulation(10);
}

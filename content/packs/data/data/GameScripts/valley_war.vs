// void, int player, str param
/* The war of the valley. A few seconds into the game each of the two towns
   sends its fighters against the other: the Gauls of Dunocorum and the
   Romans of Castra Vetera march on the ford, fighting whatever enemy they
   meet on the way, then go for the other town's hall.
   Himilco of Carthage keeps a guard on the hill west of his camp: his
   thread musters it from the map's templates, fewer and greener on an
   easier game, and walks it round the hill for as long as any of it
   stands. The other players have no part in it. */
Settlement home;
Settlement foe;
Building hall;
ObjList force;
point ford;
ObjList guards;
Obj nobody;
point post;
point west;
point north;
if (player == 3) {
	guards = SpawnGroup("HimilcoGuard");
	ReduceGroup("HimilcoGuard");
	ModLevel("HimilcoGuard", 0, 1, 2);
	guards.ClearDead();
	post = Point(11700, 12400);
	west = Point(10900, 12400);
	north = Point(11700, 11600);
	while (guards.count() > 0) {
		/* Out west in formation, as a commander orders it, then north. */
		guards.ExecCmd("move", west, nobody, true);
		guards.AddCommand(false, "move", north);
		Sleep(20000);
		/* Back to the post, each keeping its place in the ranks. */
		guards.SetCommandOffset("move", post);
		Sleep(10000);
		guards.ClearDead();
	}
	return;
}
if (player == 1) {
	home = GetSettlement("Dunocorum");
	foe = GetSettlement("Castra Vetera");
	force = home.ObjectsAround("GaulUnit");
	ford = Point(5700, 5300);
} else if (player == 2) {
	home = GetSettlement("Castra Vetera");
	foe = GetSettlement("Dunocorum");
	force = home.ObjectsAround("RomanUnit");
	ford = Point(6300, 5200);
} else {
	return;
}
if (!home.IsValid() || !foe.IsValid()) return;
Sleep(3000);
hall = foe.GetCentralBuilding();
force.SetCommandOffset("attack", ford);
if (hall.IsValid()) force.AddCommand(false, "attack", hall);

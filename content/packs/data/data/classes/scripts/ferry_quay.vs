// void, Obj This
/* A harbour's ferry, run by its quay (this area; its centre is where the
   ferry moors, on the water beside the quay). Five seconds into the game
   the shipyard beside the quay launches a ship, which comes alongside. The
   people of the shipyard's owner standing on the quay are ordered aboard;
   once they are all aboard, or a minute has passed, the ship carries them
   across to the landing "SouthLanding" (whose centre lies on the water off
   that shore), puts them ashore and sails back to its mooring, where it
   stays at anchor. */
ObjList found;
Building yard;
Settlement home;
Ship ship;
ObjList folk;
ObjList board;
point mooring;
point landing;
int i;
int waited;
mooring = This.pos();
landing = AreaCenter("SouthLanding");
/* The harbour wakes a few seconds into the game. */
Sleep(5000);
found = ObjsInCircle(mooring, 1200, "Shipyard").GetObjList();
if (found.count() > 0) {
	yard = found[0].AsBuilding();
	home = yard.settlement();
	ship = home.CreateShip();
}
if (ship.IsValid()) {
	ship.SetCommand("launch", yard.GetExitVector());
	Sleep(500);
	while (ship.IsValid() && ship.IsBuilding()) Sleep(250);
	/* Alongside the quay. */
	if (ship.IsValid()) ship.SetCommand("move", mooring);
	Sleep(500);
	while (ship.IsValid() && ship.command() == "move") Sleep(500);
	/* The quay's people: the units of the shipyard's owner in this area. */
	folk = AreaObjs(This.name(), "Unit").GetObjList();
	folk.ClearDead();
	for (i = 0; i < folk.count(); i += 1) {
		if (folk[i].player() == yard.player() && !folk[i].IsWaterUnit()) board.Add(folk[i]);
	}
	board.SetCommand("board", ship);
	waited = 0;
	while (ship.IsValid() && ship.UnitsCount() < board.count() && waited < 60) {
		Sleep(1000);
		waited += 1;
	}
	if (ship.IsValid() && ship.UnitsCount() > 0) {
		ship.SetCommand("move", landing);
		Sleep(500);
		while (ship.IsValid() && ship.command() == "move") Sleep(500);
		if (ship.IsValid()) ship.SetCommand("unloadship");
		Sleep(500);
		while (ship.IsValid() && ship.UnitsCount() > 0 && ship.command() == "unloadship") Sleep(500);
	}
	if (ship.IsValid()) ship.SetCommand("move", mooring);
}
/* The ferry's work is done: the quay keeps still from now on. */
while (This.IsValid()) Sleep(60000);

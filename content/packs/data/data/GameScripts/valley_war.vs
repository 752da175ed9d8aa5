// void, int player, str param
/* The war of the valley. A few seconds into the game each of the two towns
   sends its fighters against the other: the Gauls of Dunocorum and the
   Romans of Castra Vetera march on the ford, fighting whatever enemy they
   meet on the way, then go for the other town's hall. Each town keeps a
   garrison inside its hall, copied there from the map's templates once the
   marching force is counted.
   Himilco of Carthage keeps a guard on the hill west of his camp: his
   thread musters it from the map's templates, fewer and greener on an
   easier game; the hill's own script walks it round.
   Then every player's thread keeps watch: a player left without a building
   and without a unit has lost (players that do not play are not counted).
   On the sample map the Romans also start the watchers of Castra Vetera,
   and once their fighters march, their hero takes the men standing in his
   ranks into his army (a map does not say whose army a man is in). */
Settlement home;
Settlement foe;
Building hall;
ObjList force;
point ford;
Query units;
Query towns;
Query found;
Query none;
ObjList list;
Obj one;
Obj chief;
Hero leader;
Unit man;
int i;
// The sample game's own opening (its game folder holds the visit counter),
// for a game of one machine: its clip would hold every machine's loop.
if (player == 1 && !IsMultiplayer() && EnvReadString("/sample/visits") != "") _Run("CurrentGame/Maps/sample/intro.vs");
// The sample map's watchers of Castra Vetera: the Romans' patrol as their own
// script, a scout counting the Gauls around the town and a guard counting its
// garrison; saved games keep them running. Started here, not by _Run: the
// intro of the first player's thread holds the one slot of scripts run by
// name until it ends.
if (player == 2) {
	home = GetSettlement("Castra Vetera");
	if (home.IsValid()) {
		StartPlayerScript(2, "CurrentGame/Maps/sample/vetera_patrol.vs");
		RunAIHelper("vetera_scout", "scout", "Castra Vetera", "GaulUnit");
		RunAIHelper("vetera_guard", "guard", "Castra Vetera");
	}
}
if (player == 3) {
	SpawnGroup("HimilcoGuard");
	ReduceGroup("HimilcoGuard");
	ModLevel("HimilcoGuard", 0, 1, 2);
} else if (player == 1 || player == 2) {
	if (player == 1) {
		home = GetSettlement("Dunocorum");
		foe = GetSettlement("Castra Vetera");
		force = home.ObjectsAround("GaulUnit");
		SpawnGroupInHolder("DunocorumGarrison", "Dunocorum");
		ford = Point(5700, 5300);
	} else {
		home = GetSettlement("Castra Vetera");
		foe = GetSettlement("Dunocorum");
		force = home.ObjectsAround("RomanUnit");
		SpawnGroupInHolder("VeteraGarrison", "Castra Vetera");
		ford = Point(6300, 5200);
	}
	if (home.IsValid() && foe.IsValid()) {
		Sleep(3000);
		hall = foe.GetCentralBuilding();
		force.SetCommandOffset("attack", ford);
		if (hall.IsValid()) force.AddCommand(false, "attack", hall);
		// The marching side hears of it: a line over the map, a goal
		// among its status lines and a mark on the zoom map at the ford.
		ShowAnnouncement(player, "$march", "Our fighters march on the ford");
		SetPlayerStatus(player, 0, "Take the other town's hall", true);
		UserNotification("script message", "The march has begun", ford, player);
	}
}
if (player == 2) {
	found = ClassPlayerObjs("RomanHero", player);
	list = found.GetObjList();
	found = none;
	if (list.count() > 0) {
		chief = list[0];
		leader = chief.AsHero();
		found = ClassPlayerObjs("RomanUnit", player);
		list = found.GetObjList();
		found = none;
		for (i = 0; i < list.count() && leader.IsValid(); i += 1) {
			one = list[i];
			man = one.AsUnit();
			if (man.IsValid() && one.IsAlive() && one.DistTo(chief) > 0 && one.DistTo(chief) < 500) man.AttachTo(leader);
		}
	}
}
units = ClassPlayerObjs("Unit", player);
towns = ClassPlayerObjs("Building", player);
while (units.count() > 0 || towns.count() > 0) Sleep(3333);
EndGame(player, true);

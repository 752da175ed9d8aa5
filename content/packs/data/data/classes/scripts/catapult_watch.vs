// void, Obj This
/* A catapult. It calls in its crew, the catapult crewmen standing around
   it. Set down unfinished, it is built while its crew is in it, a
   twentieth of its health a second; one that stands whole on the map is
   finished at once. Built and manned, its crew works it ("autofire")
   whenever it has no other order. */
Catapult cat;
Building self;
Settlement home;
ObjList crew;
cat = This.AsCatapult();
self = This.AsBuilding();
if (!cat.IsValid() || !self.IsValid()) return;
home = self.settlement();
crew = home.ObjectsAround("SiegeCrew");
if (crew.count() > 0) crew.SetCommand("enter", This);
while (cat.IsValid() && This.IsAlive()) {
	if (!cat.IsBuilt()) {
		if (This.health() >= This.maxhealth()) {
			cat.SetBuilt();
		} else {
			if (home.UnitsCount() > 0) This.Heal(This.maxhealth() / 20);
			cat.SetBuildFrame(This.health());
		}
	} else if (home.UnitsCount() > 0 && (This.CmdCount() == 0 || This.command(0) == "idle")) {
		This.SetCommand("autofire");
	}
	Sleep(1000);
}

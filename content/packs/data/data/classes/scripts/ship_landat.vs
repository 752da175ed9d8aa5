// void, Obj this, point pt
/* Units aboard were ordered to walk somewhere on land: the ship sails
   towards the place until it lies off the shore nearest it (it comes no
   nearer for three seconds, or lies within reach of the place), then those
   aboard who are under that order (their running command is "move") step
   out on the free land around it and walk on. */
Ship ship;
ObjList aboard;
ObjList leaving;
int best;
int still = 0;
int steps = 0;
int i;
ship = this.AsShip();
if (!ship.IsValid()) return;
best = ship.DistTo(pt);
while (!ship.Goto(pt, 500, 160, false, -1) && still < 6 && steps < 240) {
	steps += 1;
	if (ship.DistTo(pt) < best - 8) {
		best = ship.DistTo(pt);
		still = 0;
	} else {
		still += 1;
	}
}
aboard = ship.GetUnitsOnBoard();
for (i = 0; i < aboard.count(); i += 1) {
	if (aboard[i].command() == "move") leaving.Add(aboard[i]);
}
ship.UnboardUnits(leaving);

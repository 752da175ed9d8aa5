// void, Obj this, point pt
/* Units aboard were ordered to walk somewhere on land: the ship sails
   towards the place until it lies off the shore nearest it (it makes no
   headway for three seconds, or lies within reach of the place), then those
   aboard who are under that order (their running command is "move") step
   out on the free land around it and walk on. Headway is coming nearer to
   the place or shortening the route: a route round a headland leads away
   from the place for a while. */
Ship ship;
ObjList aboard;
ObjList leaving;
int best;
int left = 0;
int still = 0;
int steps = 0;
int i;
ship = this.AsShip();
if (!ship.IsValid()) return;
best = ship.DistTo(pt);
while (!ship.Goto(pt, 500, 160, false, -1) && still < 6 && steps < 240) {
	steps += 1;
	still += 1;
	if (ship.DistTo(pt) < best - 8) {
		best = ship.DistTo(pt);
		still = 0;
	}
	if (ship.HasPath()) {
		if (left <= 0 || ship.PathLeft() > left) {
			/* A new route: its length is the mark to shorten. */
			left = ship.PathLeft();
		} else if (ship.PathLeft() < left - 8) {
			left = ship.PathLeft();
			still = 0;
		}
	}
}
aboard = ship.GetUnitsOnBoard();
for (i = 0; i < aboard.count(); i += 1) {
	if (aboard[i].command() == "move") leaving.Add(aboard[i]);
}
ship.UnboardUnits(leaving);

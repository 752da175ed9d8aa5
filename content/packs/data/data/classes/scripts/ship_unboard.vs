// void, Obj this, ObjList ol, point pt
/* Units aboard were ordered onto land: the ship sails towards the place
   until it lies off the shore nearest it (it comes no nearer for three
   seconds, or lies within reach of the place), then the listed units step
   out on the free land around it and go on with their orders. */
Ship ship;
int best;
int still = 0;
int steps = 0;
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
ship.UnboardUnits(ol);

// void, Obj this, ObjList ol, point pt
/* Units aboard were ordered onto land: the ship sails towards the place
   until it lies off the shore nearest it (it makes no headway for three
   seconds, or lies within reach of the place), then the listed units step
   out on the free land around it and go on with their orders. Headway is
   coming nearer to the place or shortening the route: a route round a
   headland leads away from the place for a while. */
Ship ship;
int best;
int left = 0;
int still = 0;
int steps = 0;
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
ship.UnboardUnits(ol);

// void, Obj this, ObjList ol, point pt
/* Units aboard were ordered onto land: the ship sails towards the place
   until it lies off the shore nearest it, then the listed units step out
   on the free land around it and go on with their orders. */
Ship ship;
int steps = 0;
ship = this.AsShip();
if (!ship.IsValid()) return;
while (!ship.Goto(pt, 500, 160, false, 10000)) {
	steps += 1;
	if (steps >= 240) break;
}
ship.UnboardUnits(ol);

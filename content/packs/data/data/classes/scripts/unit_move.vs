// void, Obj this, point pt
/* The order to walk to a place: half a second of walking at a time until
   the unit arrives. A path that keeps failing ends the order after ten
   seconds; a walk that never arrives gives up after two minutes. A unit
   aboard a ship waits until the ship puts it ashore. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
while (u.IsValid() && u.InShip()) Sleep(500);
while (!u.Goto(pt, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}

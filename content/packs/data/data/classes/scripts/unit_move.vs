// void, Obj this, point pt
/* The order to walk to a place: half a second of walking at a time until
   the unit arrives. A path that keeps failing ends the order after ten
   seconds; a walk that never arrives gives up after two minutes. A unit
   aboard a ship has the ship sail it to the shore nearest the place first
   ("landat", which the first of those aboard to be ordered gives it, unless
   the ship is at it already): it waits aboard until it is put ashore. */
Unit u;
Ship ship;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
if (u.InShip()) {
	ship = u.GetShip();
	if (ship.command() != "landat" && ship.command(1) != "landat") {
		ship.AddCommand(false, "landat", pt);
		if (ship.command() == "idle") ship.KillCommand();
	}
	while (u.IsValid() && u.InShip()) Sleep(500);
}
while (!u.Goto(pt, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}

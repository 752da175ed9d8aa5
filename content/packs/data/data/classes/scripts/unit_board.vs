// void, Obj this, Obj other
/* The unit's side of boarding: it is announced to the ship (which comes
   for it) and walks down to the shore nearest the ship until the ship takes
   it in. A ship that sinks, or three minutes without getting aboard, ends
   the order; a unit that gives up is taken off the ship's list. */
Unit u;
Ship ship;
int rounds = 0;
u = this.AsUnit();
ship = other.AsShip();
if (!u.IsValid() || !ship.IsValid() || other == this) return;
if (u.InShip()) return;
ship.NotifyBoardUnit(u);
while (ship.IsValid() && u.IsValid() && !u.InHolder()) {
	rounds += 1;
	if (rounds >= 360) {
		ship.NotifyBoardUnitCancel(u);
		return;
	}
	/* Half a second of walking towards it, as near as the shore lets;
	   within reach, wait for the ship to take it in. */
	if (u.DistTo(ship) < 150) Sleep(500);
	else if (u.Goto(ship.pos(), 500, 120, false, -1)) Sleep(500);
}

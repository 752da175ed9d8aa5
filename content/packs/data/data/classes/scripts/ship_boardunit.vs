// void, Obj this, Obj other
/* The ship's side of boarding (started when a unit is announced to it):
   while units wait to board and there is room aboard, it takes in the
   nearest of them once it comes within reach, and sails towards it
   meanwhile. Nobody coming aboard for a minute calls the boarding
   off. */
Ship ship;
Unit next;
int idle = 0;
ship = this.AsShip();
if (!ship.IsValid()) return;
while (ship.IsValid() && ship.AreUnitsToBoard()) {
	next = ship.BestCandidateToBoard();
	if (!next.IsValid()) return;
	if (ship.BoardUnit(next)) {
		idle = 0;
	} else {
		idle += 1;
		if (idle >= 120) {
			ship.NotifyShipBoardingCancel();
			return;
		}
		/* Out of reach: half a second of sailing towards it, as near as
		   the water lets (lying as near as that already, the ship waits
		   there for it to come down to the shore). */
		if (ship.Goto(next.pos(), 500, 120, false, -1)) Sleep(500);
	}
}

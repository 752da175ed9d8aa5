// void, Obj this, point pt
/* The launch: a ship made in its shipyard's holder comes out at the foot of
   the slip and slides by pt (the shipyard's exit vector) into the water;
   every order waits until it floats. */
Ship ship;
ship = this.AsShip();
if (!ship.IsValid()) return;
ship.ShowBuildAnimation(pt);

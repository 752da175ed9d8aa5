// void, Obj this
/* Everybody aboard goes ashore on the free land around the ship. */
Ship ship;
ship = this.AsShip();
if (!ship.IsValid()) return;
ship.UnboardAllUnits();

// void, Obj this
/* A ship without orders lies at anchor and keeps watch: an enemy within its
   reach is shot at (the volleys come faster the more units are aboard);
   with none in reach the ship rides at anchor until an order comes or an
   enemy does. While it slides off its shipyard's slip it only waits. */
Ship ship;
Obj target;
ship = this.AsShip();
if (!ship.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
while (ship.IsValid()) {
	if (ship.IsBuilding()) {
		Sleep(250);
	} else {
		target = ship.BestTargetInSquadSight();
		if (target.IsValid() && ship.InRange(target)) {
			/* No shot although the target lies in reach: it cannot be
			   fought; look again a little later. */
			if (!ship.Attack(target)) Sleep(300);
		} else {
			Sleep(1000);
		}
	}
}

// void, Obj this
/* A shipyard builds a ship (the order's parameter "large") or a boat
   ("small"); the settlement paid for it when the order was given. After the
   order's delay a ship is made in the settlement's holder and slides down
   the slip into the water; a boat, laden with what food the settlement can
   spare, puts out at the slip's foot. */
Building yard;
Settlement home;
Ship ship;
Wagon boat;
str kind;
yard = this.AsBuilding();
if (!yard.IsValid() || !this.IsAlive()) return;
kind = cmdparam();
this.Progress();
if (!this.IsAlive()) return;
home = yard.settlement();
if (kind == "small") {
	boat = home.CreateBoatFood(100);
	if (boat.IsValid()) boat.ExitHolder(yard.GetExitPoint(boat, yard.pos()));
	return;
}
ship = home.CreateShip();
if (ship.IsValid()) ship.SetCommand("launch", yard.GetExitVector());

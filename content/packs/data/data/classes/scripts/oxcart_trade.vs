// void, Obj this
/* An ox cart of the trade road between Dunocorum and the village of
   Brivodurum. An empty cart stands at the hall of the end it was made at
   until the store there holds a load's worth of gold or food, loads the one
   it has more of and drives it to the hall at the other end (the end it is
   bound for is kept in the cart's user value: 1 the town, 2 the village; a
   cart loaded before the game takes food to the town and gold to the
   village). There it empties its load into that store, and that end sends
   a cart back (an emptied cart is done). A cart taken by another side
   drives its load to the nearest hall of its new owner instead. */
Unit u;
Wagon w;
Settlement town;
Settlement village;
Settlement from;
Settlement to;
Building hall;
Obj nearest;
point at;
int rounds;
bool road;
u = this.AsUnit();
w = this.AsWagon();
if (!u.IsValid() || !w.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
town = GetSettlement("Dunocorum");
village = GetSettlement("Brivodurum");
while (u.IsValid() && this.IsAlive()) {
	road = town.IsValid() && village.IsValid() && town.player() == this.player() && village.player() == this.player();
	if (w.amount() < 1) {
		/* Empty: load at the nearer end of the road, for the other end. */
		if (!road) {
			u.Idle(2000);
			continue;
		}
		from = town;
		u.SetUser(2);
		if (this.DistTo(village.GetCentralBuilding()) < this.DistTo(town.GetCentralBuilding())) {
			from = village;
			u.SetUser(1);
		}
		if (from.gold() < 40 && from.food() < 40) {
			u.Idle(2000);
			continue;
		}
		if (from.food() > from.gold()) w.LoadFood(100);
		else w.LoadGold(100);
		u.Idle(1000);
		continue;
	}
	/* Loaded: to the end it is bound for; a taken cart to its new owner's
	   nearest hall. */
	to = village;
	if (u.user() == 1 || (u.user() == 0 && w.restype() == 1)) to = town;
	if (!road) {
		nearest = ClassPlayerObjs("Building", this.player()).NearestObj(this.pos());
		hall = nearest.AsBuilding();
		if (!hall.IsValid()) {
			u.Idle(2000);
			continue;
		}
		to = hall.settlement();
	}
	hall = to.GetCentralBuilding();
	if (!hall.IsValid()) {
		u.Idle(2000);
		continue;
	}
	rounds = 0;
	while (this.IsAlive() && this.DistTo(hall) > 160 && rounds < 60) {
		u.Goto(hall, 500, 100, false, 20000);
		rounds += 1;
	}
	if (!this.IsAlive() || this.DistTo(hall) > 160) continue;
	/* Arrived. This end sends a cart of its own back along the road before
	   this one, emptied, is done. */
	if (road) {
		at = this.pos();
		Place("OxCart", at, this.player());
	}
	to.UnloadWagon(w);
	return;
}

// void, Obj this, Obj other
/* The order to carry the load to another settlement's central building: the
   carrier leaves its holder (as the settlement's exit interval lets it),
   walks there and empties its load into that settlement's warehouse (what
   does not fit is lost); the emptied carrier is done and dies. */
Unit u;
Wagon w;
Building b;
Settlement s;
int rounds;
if (!this.IsValid() || !other.IsValid()) return;
u = this.AsUnit();
w = this.AsWagon();
b = other.AsBuilding();
if (!u.IsValid()) return;
rounds = 0;
while (!u.Goto(other, 500, 0, false, 20000)) {
	rounds += 1;
	if (rounds >= 240) return;
}
if (!w.IsValid() || !b.IsValid()) return;
s = b.settlement();
if (s.IsValid()) s.UnloadWagon(w);

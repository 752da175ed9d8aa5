// void, Obj this, Obj other
/* The order to carry the load to another settlement's central building: the
   carrier leaves its holder (as the settlement's exit interval lets it) and
   walks there. Emptying it into the warehouse waits for the wagons, which
   keep the cargo; until then the carrier stands at the building. */
Unit u;
int rounds;
if (!this.IsValid() || !other.IsValid()) return;
u = this.AsUnit();
if (!u.IsValid()) return;
rounds = 0;
while (!u.Goto(other, 500, 0, false, 20000)) {
	rounds += 1;
	if (rounds >= 240) return;
}

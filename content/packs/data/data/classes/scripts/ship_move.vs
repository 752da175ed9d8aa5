// void, Obj this, point pt
/* The order to sail to a place: half a second of sailing at a time until
   the ship is there, or as near as the deep water lets it come (a place on
   land is reached when the ship lies off it). A voyage that keeps failing
   ends after two minutes. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
while (!u.Goto(pt, 500, 64, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}

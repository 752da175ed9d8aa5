// void, Obj this, point pt
/* A crewman sets down an unfinished catapult of its people at the place the
   player chose (the ghost under the pointer accepted it): it walks up to it
   first, and the crewmen near the catapult then come to build it. A walk
   that never arrives gives up after two minutes. */
Unit u;
int race;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
race = this.race();
if (race != 0 && race != 1) return;
while (!u.Goto(pt, 500, 200, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}
if (!this.IsAlive()) return;
PlaceCatapult(pt.x(), pt.y(), this.player(), race);

// void, Obj this
/* A hall or a camp sets down a catapult of its people: the settlement paid
   for it when the order was given. After the order's delay an unfinished
   catapult stands 420 pixels before the building's front, and the catapult
   crewmen near it come to build it (its own behaviour calls them in). */
int race;
point at;
if (!this.IsAlive()) return;
race = this.race();
if (race != 0 && race != 1) return;
this.Progress();
if (!this.IsAlive()) return;
at = this.pos();
PlaceCatapult(at.x(), at.y() + this.radius() + 420, this.player(), race);

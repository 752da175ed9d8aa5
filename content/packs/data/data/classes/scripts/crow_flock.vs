// void, Obj this
/* A crow of a flock. On the wing it flies a step at a time towards the
   point its flock leads it to (the first crow it sees flying, or the
   clearest way ahead), turning away from the map's edges; after a few
   steps it looks for a spot to land near its flock (alone it lands only now
   and then). On the ground it pecks about for a while, then rises again. */
Flying f;
Unit u;
point to;
point way;
point here;
int steps;
int pecks;
f = this.AsFlying();
u = this.AsUnit();
if (!f.IsValid() || !u.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
steps = 0;
while (f.IsValid() && this.IsAlive()) {
	here = this.pos();
	if (!f.IsInAir()) {
		/* On the ground: a few pecks, then up and away ahead. */
		for (pecks = 0; pecks < 4 && this.IsAlive(); pecks += 1) f.PlayAnim(12, here, -1);
		way = GetVecByDir(u.dir(), 160);
		f.AdjustFlyDir(way);
		f.PlayAnim(21, Point(here.x() + way.x(), here.y() + way.y()), 180);
		steps = 0;
		continue;
	}
	if (steps >= 6) {
		to = f.PickLandingPoint(300);
		if (to.x() >= 0) {
			f.PlayAnim(22, to, -1);
			continue;
		}
	}
	to = f.PickFlyingPoint(300);
	way = Point(to.x() - here.x(), to.y() - here.y());
	f.AdjustFlyDir(way);
	f.PlayAnim(20, Point(here.x() + way.x(), here.y() + way.y()), 180);
	steps += 1;
}

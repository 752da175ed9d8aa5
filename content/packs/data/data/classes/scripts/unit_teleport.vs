// void, Obj this, Obj other
/* The order to pass through a teleport: the unit walks up to the ring and
   steps out beside its pair, on the pair's exit side; its player has then
   used the teleport. A ring without a pair, or one the unit cannot reach
   within two minutes, ends the order. */
Unit u;
Teleport ring;
Teleport far;
point out;
point exit;
int steps = 0;
u = this.AsUnit();
ring = other.AsTeleport();
if (!u.IsValid() || !ring.IsValid()) return;
if (!ring.destination().IsValid()) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}
far = ring.destination();
if (!far.IsValid()) return;
exit = far.exit_vector();
out = far.pos();
this.SetPos(Point(out.x() + exit.x(), out.y() + exit.y()));
ring.Traverse(this.player());

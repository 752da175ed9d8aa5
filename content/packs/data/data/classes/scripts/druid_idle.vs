// void, Obj this
/* A druid without orders. Committed to a sacred circle, it stays by the
   circle (its life flows into it). Otherwise it looks for the friend in
   sight who needs it most (the nearest and worst wounded; a friend who
   misses less than a healing comes last), walks up to it, and lays hands on
   its wounds: 20 health and its own level more each time. */
Unit u;
Druid d;
Unit patient;
Sacrifice circle;
u = this.AsUnit();
d = this.AsDruid();
if (!u.IsValid() || !d.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
while (u.IsValid() && this.IsAlive()) {
	circle = u.GetSacrifice();
	if (circle.IsValid()) {
		if (this.DistTo(circle) > 400) u.Goto(circle, 500, 150, true, 5000);
		else u.Idle(1000);
		continue;
	}
	patient = d.FindUnit2HTL(1);
	if (!patient.IsValid()) {
		u.Idle(1000);
		continue;
	}
	if (this.DistTo(patient) > this.range()) {
		/* One leg at a time: a worse wounded friend may come up meanwhile. */
		u.Goto(patient, 500, this.range() - 20, true, 3000);
		continue;
	}
	this.PlayAnim(5, patient.pos());
	if (patient.IsAlive()) patient.Heal(20 + u.level());
}

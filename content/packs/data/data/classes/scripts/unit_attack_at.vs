// void, Obj this, point pt
/* The order to attack towards a place: the unit walks there and fights
   every enemy that comes into its sight on the way; once there, it stays
   and fights what it sees. */
Unit u;
Obj target;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
while (u.IsValid()) {
	target = u.BestTargetInSquadSight();
	if (target.IsValid()) {
		if (u.InRange(target)) {
			if (!u.Attack(target)) u.Idle(200);
		} else if (u.GotoAttack(target, 500, false, 5000) && !u.InRange(target)) {
			u.Idle(500);
		}
	} else if (steps < 240) {
		steps += 1;
		/* Half a second of walking at a time, looking around in between. */
		if (u.Goto(pt, 500, 0, false, 10000)) steps = 240;
	} else {
		u.Idle(1000);
	}
}

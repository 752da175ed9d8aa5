// void, Obj this
/* A fighter without orders keeps watch: while no enemy is in sight it
   stands a second at a time; an enemy in sight is fought. The best target
   is chosen again before every blow, so fighters spread over the enemies
   near them and turn to whoever comes closer. */
Unit u;
Obj target;
u = this.AsUnit();
if (!u.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
while (u.IsValid()) {
	target = u.BestTargetInSquadSight();
	if (!target.IsValid()) {
		u.Idle(1000);
	} else if (u.InRange(target)) {
		/* No blow although the target stands in reach: it cannot be fought
		   (fallen, hidden); wait a little before looking again. */
		if (!u.Attack(target)) u.Idle(200);
	} else if (u.GotoAttack(target, 500, false, 5000) && !u.InRange(target)) {
		/* The path says the target is reached, yet it is out of reach:
		   stand a moment rather than ask again at once. */
		u.Idle(500);
	}
}

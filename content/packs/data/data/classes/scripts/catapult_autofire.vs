// void, Obj this
/* The crew works the catapult: the best target in reach is aimed at (a
   point on it within range), the catapult turns to it and throws, and the
   crew loads again for as long as the catapult asks. Nothing to throw at:
   it looks again every second. */
Catapult cat;
Obj target;
point at;
int wait;
cat = this.AsCatapult();
if (!cat.IsValid()) return;
while (this.IsAlive() && cat.IsBuilt()) {
	target = cat.BestTarget();
	if (!target.IsValid()) {
		cat.ClearTarget();
		Sleep(1000);
		continue;
	}
	at = cat.GetPointOnTarget(target);
	if (!cat.InRange(at)) {
		Sleep(1000);
		continue;
	}
	cat.SetTarget(target);
	cat.RotateTo(at);
	cat.Attack(GetCatapultAttackPoint(at));
	wait = cat.AttackWait();
	if (wait > 0) Sleep(wait);
}

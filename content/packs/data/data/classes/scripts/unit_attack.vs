// void, Obj this, Obj other
/* The order to fight another player's unit or building: the unit walks into
   reach and strikes until the target falls, cannot be fought any more, or
   stays out of reach for a long while. */
Unit u;
int chases = 0;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid() || other == this) return;
while (other.IsValid()) {
	if (u.InRange(other)) {
		if (!u.Attack(other)) {
			/* No blow: the target fell or cannot be fought. A target that
			   stepped out of reach is followed again. */
			if (u.InRange(other)) return;
		}
		chases = 0;
	} else {
		chases += 1;
		/* About a minute of following without reaching it ends the order. */
		if (chases > 120) return;
		if (u.GotoAttack(other, 500, false, 10000) && !u.InRange(other)) u.Idle(500);
	}
}

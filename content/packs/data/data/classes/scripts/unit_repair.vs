// void, Obj this, Obj other
/* The order to mend one of the player's own buildings: the unit walks up to
   it and works on it, a thirtieth of its health a second, until it stands
   whole again. The order ends when the building falls, changes hands, or
   cannot be reached within two minutes. */
Unit u;
int steps = 0;
int owner;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid() || other == this) return;
owner = this.player();
if (other.player() != owner) return;
/* The walk ends at the building's edge: a building's own ground is never
   reached, so arrival is judged by the distance between the two edges. */
while (this.DistTo(other) > 50) {
	if (u.Goto(other, 500, 0, false, 10000)) break;
	steps += 1;
	if (steps >= 240) return;
}
while (u.IsValid() && other.IsAlive() && other.player() == owner && other.health() < other.maxhealth()) {
	other.Heal(other.maxhealth() / 30 + 1);
	u.Idle(1000);
}

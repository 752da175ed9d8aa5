// void, Obj this, Obj other
/* The order to go into one of the player's own buildings: the unit walks up
   to it and enters its settlement's holder (a unit already inside goes out
   towards it first). A building it cannot reach within two minutes ends the
   order. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid() || other == this) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}
u.EnterHolder(other);

// void, Obj this, Obj other
/* The order to go and talk to someone a script waits to be talked to (a
   right click on a talker sends it): the unit walks up to the other and
   reports that the two have met. EndConvSetup waits until the waiting
   script has taken the pair and then ends this order; a partner it cannot
   reach within two minutes ends the order without a meeting. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid() || other == this) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}
EndConvSetup(this, other);

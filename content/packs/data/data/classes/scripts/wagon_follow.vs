// void, Obj this, Obj other
/* The order to follow a unit with the wagon's load: a food wagon sent after
   a squad in the field keeps near its leader for as long as both last, so
   that the soldiers can take their food from it. */
Unit u;
if (!this.IsValid() || !other.IsValid() || other == this) return;
u = this.AsUnit();
if (!u.IsValid()) return;
while (u.IsValid() && other.IsValid()) {
	if (u.Goto(other, 200, 0, false, 5000)) Sleep(1000);
	else Sleep(500);
}

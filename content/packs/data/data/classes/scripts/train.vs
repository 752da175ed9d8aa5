// void, Obj this
/* A hall or a camp trains one of its people's fighters: the order's
   parameter says which ("melee", "ranged" or "crew", a catapult crewman,
   or one of the people's fighters by the short name the computer players
   train it under), the settlement paid for it when the order was given.
   The training takes the order's delay; the fighter then steps out before
   the building's front and walks a little way on, where it keeps watch. */
str kind;
str cls;
int race;
point at;
Obj made;
if (!this.IsAlive()) return;
kind = cmdparam();
race = this.race();
if (race == 0) {
	if (kind == "ranged") cls = "GaulSlinger";
	else if (kind == "crew") cls = "GaulCrew";
	else if (kind == "GAxeman" || kind == "GArcher") cls = kind;
	else cls = "GaulAxeman";
} else if (race == 1) {
	if (kind == "ranged") cls = "RomanJavelineer";
	else if (kind == "crew") cls = "RomanCrew";
	else if (kind == "RHastatus" || kind == "RArcher") cls = kind;
	else cls = "RomanLegionary";
} else {
	return;
}
this.Progress();
if (!this.IsAlive()) return;
at = this.pos();
made = Place(cls, Point(at.x(), at.y() + this.radius() + 60), this.player());
if (made.IsValid()) made.SetCommand("move", Point(at.x(), at.y() + this.radius() + 260));

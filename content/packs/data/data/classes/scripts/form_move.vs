// void, Obj this
/* Walking with the hero's army: the unit takes the path to its place in
   the formation and keeps following it while the formation moves. The
   order ends when the unit stands in its place at the end of the march, or
   when it has no formation any more (the call then stops the order). */
Unit u;
u = this.AsUnit();
if (!u.IsValid()) return;
u.FormAcceptMove();
while (u.HasPath()) {
	u.FormKeepMoving(500);
}

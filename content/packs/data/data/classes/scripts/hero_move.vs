// void, Obj this, point pt
/* The order to walk to a place, for a hero: the army comes along in
   formation. The formation is set up towards the place, then the hero keeps
   it moving half a second at a time while the hero or a member still walks.
   A march that never ends gives up after two minutes. */
Hero h;
int rounds = 0;
h = this.AsHero();
if (!h.IsValid()) return;
h.FormSetupAndMoveTo(pt, 0, 0, false);
while (h.HasPath()) {
	h.FormKeepMoving(500);
	rounds += 1;
	if (rounds >= 240) return;
}

// void, Obj this
/* The inn's order "travel": in an adventure the party rests first, and the
   journey is kept in the player's profile as "inn" (the order waits until it
   is written); then the travel panel opens with the inns of the adventure
   (the party goes to the one the player picks). At an inn the party takes
   note of the ford, the glade's inn and the clearing (notes of the
   adventure and of the glade; a name the game does not define gives
   nothing, so the clearing only in the glade); the journey's note stays
   until the party has reached the glade. */
Building inn;
inn = this.AsBuilding();
if (!inn.IsValid()) return;
GiveNote("The ford");
GiveNote("The glade inn");
GiveNote("The clearing");
if (IsNoteActive("The clearing")) {
	RemoveNote("The journey");
} else {
	GiveNote("The journey");
}
SaveAdventure("inn");
ShowAnnouncement("innrest", Translatef("Resting in %s1, your journey is kept as %s2.", MapName(), "inn"));
inn.PopTransportationUI();

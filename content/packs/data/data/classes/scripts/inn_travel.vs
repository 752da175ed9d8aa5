// void, Obj this
/* The inn's order "travel": in an adventure the party rests first, and the
   journey is kept in the player's profile as "inn" (the order waits until it
   is written); then the travel panel opens with the inns of the adventure
   (the party goes to the one the player picks). */
Building inn;
inn = this.AsBuilding();
if (!inn.IsValid()) return;
SaveAdventure("inn");
ShowAnnouncement("innrest", Translatef("Resting in %s1, your journey is kept as %s2.", MapName(), "inn"));
inn.PopTransportationUI();

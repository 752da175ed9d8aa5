// void, Obj owner, Obj victim
/* Every kill rouses the amulet's wearer: two more attack for ten seconds. */
Unit u;
u = owner.AsUnit();
if (!u.IsValid()) return;
u.AddBonus(2, 0, 0, 0, 0);
CreateFeedback("Rage", u);
Sleep(10000);
if (u.IsValid()) u.RemoveBonus(2, 0, 0, 0, 0);

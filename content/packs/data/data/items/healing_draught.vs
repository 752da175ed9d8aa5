// void, Obj owner
/* One sip of the draught: its drinker is stronger by 60 health for half a
   minute. The draught is gone after its last sip. */
Unit u;
u = owner.AsUnit();
if (!u.IsValid()) return;
ItemUsed(1);
u.AddBonus(0, 0, 0, 0, 60);
CreateFeedback("DefensiveStand", u);
Sleep(30000);
if (u.IsValid()) u.RemoveBonus(0, 0, 0, 0, 60);

// void, Obj This
/* A hero's watch over its army: once a second, when the hero has an army
   and an enemy is in the sight of the hero or of a member, the hero leads
   the whole army in formation at the best of them, to fighting reach of the
   formation's edge; the members then fight what is before them. A lead
   stands for five seconds, and none is given while the army has been
   attacked in the last five seconds, so that a fight is not broken off.
   The army takes its people's formation when the watch begins. */
Hero h;
Obj enemy;
int race;
h = This.AsHero();
race = This.race();
if (race == 0) h.SetFormation("GaulWedge");
else if (race == 1) h.SetFormation("RomanShieldLine");
else if (race == 2) h.SetFormation("CarthageLongLine");
else if (race == 3) h.SetFormation("IberianSkirmish");
while (This.IsValid()) {
	Sleep(1000);
	if (h.IsValid() && h.HasArmy()) {
		enemy = h.BestTargetInSquadSight();
		if (enemy.IsValid() && h.TimePastLastAttack() > 5000) {
			h.FormSetupAndMoveTo(enemy, 200, 0, false);
			Sleep(4000);
		}
	}
}

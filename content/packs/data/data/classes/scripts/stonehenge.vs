// void, Obj This
/* The sacred site. While people of its owner keep it (units in its
   settlement's holder) and it stands unbroken, it casts the spells of its
   round for its owner one after the other, a minute apart: Wind of wisdom
   (every unit rises a level), Golden rain (the towns, villages and
   outposts get gold every ten seconds while it lasts) and Bloodlust (every
   blow strikes its hardest). Nobody in it: nothing happens. */
Building site;
Settlement home;
int round = 0;
site = This.AsBuilding();
if (!site.IsValid()) return;
while (site.IsValid() && This.IsAlive()) {
	Sleep(5000);
	home = site.settlement();
	if (!home.IsValid() || home.UnitsCount() == 0) continue;
	if (site.IsBroken() || site.IsSpellCasted()) continue;
	if (round == 0) {
		site.GlobalSpellStart(1, This.player(), 1);
		site.WindOfWisdom(1);
	} else if (round == 1) {
		site.GlobalSpellStart(3, This.player());
		while (site.IsValid() && site.GetGlobalSpell() == 3) {
			site.GoldenRain(6);
			Sleep(10000);
		}
	} else {
		site.GlobalSpellStart(5, This.player());
	}
	round = (round + 1) % 3;
	Sleep(60000);
}

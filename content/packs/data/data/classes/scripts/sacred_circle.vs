// void, Obj This
/* The sacred circle. Its druids are those of its owner standing by it when
   its watch begins. Every ten seconds those of them with more than half
   their life commit themselves to it for a minute; it draws twelve health
   from the committed (shared fairly, never taking a druid below a tenth of
   its life, each giving at most what it can in the time), and what it drew
   rises as a mist that strikes everyone, friend or foe, standing inside the
   ring. */
Sacrifice circle;
Query found;
Query none;
ObjList mine;
Obj one;
Druid d;
int i;
int tries;
int drawn;
circle = This.AsSacrifice();
if (!circle.IsValid()) return;
/* The druids standing by it, taken once (the search is let go after). */
found = ClassPlayerObjs("Druid", This.player());
mine = found.GetObjList();
for (tries = 0; mine.count() == 0 && tries < 10; tries += 1) {
	Sleep(500);
	mine = found.GetObjList();
}
found = none;
for (i = mine.count() - 1; i >= 0; i -= 1) {
	one = mine[i];
	if (!one.IsValid() || one.DistTo(This) >= 400) mine.Remove(one);
}
while (circle.IsValid() && This.IsAlive()) {
	for (i = 0; i < mine.count(); i += 1) {
		one = mine[i];
		d = one.AsDruid();
		if (d.IsValid() && one.IsAlive() && one.health() * 2 > one.maxhealth()) circle.AddDruid(d, 60000);
	}
	drawn = circle.Consume(12, 10000, true);
	if (drawn > 0) {
		This.StartAnim(2, This.pos());
		circle.MistAction(drawn);
	}
}

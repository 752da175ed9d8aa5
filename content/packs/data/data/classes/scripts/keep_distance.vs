// void, Obj This
/* A ranged fighter keeps its distance: every half second, while it has no
   order of its own but the idle one and an enemy stands closer than its
   shortest throw, it steps back 250 away from that enemy, so that it can
   throw again. After a step it keeps its ground for two seconds, so that a
   chase does not become a rout. An order given to it is carried out. */
Unit u;
Obj enemy;
point away;
point at;
point there;
u = This.AsUnit();
if (!u.IsValid()) return;
while (u.IsValid() && This.IsAlive()) {
	Sleep(500);
	if (This.CmdCount() == 0 || This.command(0) == "idle") {
		enemy = u.BestTargetInSquadSight();
		if (enemy.IsValid() && This.DistTo(enemy) < This.min_range()) {
			at = This.pos();
			there = enemy.pos();
			away = Point(at.x() - there.x(), at.y() - there.y());
			if (away.Len() == 0) away = Point(0, 1);
			away.SetLen(250);
			This.SetCommand("move", This.ClipDestToMap(Point(at.x() + away.x(), at.y() + away.y())));
			Sleep(2000);
		}
	}
}

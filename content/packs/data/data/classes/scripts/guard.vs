// void, Obj This
/* A fighter on guard: twice a second, while it has no order of its own but
   the idle one, an enemy coming within its reach is attacked at once; the
   attack order ends when that enemy falls or gets away, and the fighter
   stands guard again. */
Unit u;
Obj enemy;
u = This.AsUnit();
if (!u.IsValid()) return;
while (u.IsValid() && This.IsAlive()) {
	Sleep(500);
	if (This.CmdCount() == 0 || This.command(0) == "idle") {
		enemy = u.BestTargetInRange(This.pos(), This.range() + This.radius());
		if (enemy.IsValid() && This.IsEnemy(enemy)) This.SetCommand("attack", enemy);
	}
}

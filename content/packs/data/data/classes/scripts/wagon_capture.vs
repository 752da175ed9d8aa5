// void, Obj This
/* The capture of a wagon. Every second that an enemy fighter stands within
   1.6 times its sight, the wagon's drivers lose five points of loyalty
   ("Wagon::DecreaseLoyalty" starts the capture; the wagon's own side's
   fighters near it hold the loss back, and with no enemy near the loyalty
   comes back whole). Worn down to nothing, the wagon goes over to that
   fighter's side with its load. */
Unit u;
Wagon w;
Obj taker;
u = This.AsUnit();
w = This.AsWagon();
if (!u.IsValid() || !w.IsValid()) return;
while (w.IsValid() && This.IsAlive()) {
	Sleep(1000);
	if (u.InHolder()) continue;
	taker = u.BestTargetInRange(This.pos(), This.sight() * 160 / 100);
	if (!taker.IsValid() || !taker.IsHeirOf("Military") || !This.IsEnemy(taker)) continue;
	w.DecreaseLoyalty(5);
	if (w.loyalty() > 0) continue;
	w.StopCapture();
	This.SetPlayer(taker.player());
	This.SetCommand("idle");
}

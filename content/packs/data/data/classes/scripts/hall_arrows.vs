// void, Obj This
/* A town's hall shoots arrows at the enemy units in its sight for as long as
   it stands (the town's people man it: a town without them does not
   shoot). Nothing to shoot at: it looks again every second. */
Building hall;
Obj target;
hall = This.AsBuilding();
if (!hall.IsValid()) return;
while (hall.IsValid()) {
	target = hall.BestTarget();
	if (!target.IsValid() || !hall.Attack(target)) Sleep(1000);
}

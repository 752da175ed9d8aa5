// void, Obj This
/* The round of Himilco's guard about this area's centre. Once the game
   script has mustered the group "HimilcoGuard", the guard goes out west in
   formation as a commander orders it, on north, and twenty seconds after
   setting out back to the centre, each man keeping his place in the ranks;
   ten seconds later it sets out again, those still standing, for as long as
   any of it stands. */
Query group;
ObjList guards;
Obj nobody;
point post;
point west;
point north;
post = This.pos();
west = Point(post.x() - 800, post.y());
north = Point(post.x(), post.y() - 800);
while (GetGroupSize("HimilcoGuard") == 0) {
	Sleep(500);
}
group = Group("HimilcoGuard");
guards = group.GetObjList();
guards.ClearDead();
while (guards.count() > 0) {
	guards.ExecCmd("move", west, nobody, true);
	guards.AddCommand(false, "move", north);
	Sleep(20000);
	guards.SetCommandOffset("move", post);
	Sleep(10000);
	guards = group.GetObjList();
	guards.ClearDead();
}

// void, Obj this
/* The ghost drifts round the ruin it haunts (it stands at the ruin when
   its watch begins), from one corner of the ruin to the next, resting a
   while at each; its drain of the enemies near it goes on by itself. */
Unit u;
point home;
int corner;
int dx;
int dy;
u = this.AsUnit();
if (!u.IsValid()) {
	while (this.IsValid()) Sleep(4000);
	return;
}
home = this.pos();
corner = 0;
while (u.IsValid() && this.IsAlive()) {
	dx = 180;
	dy = 120;
	if (corner == 1 || corner == 2) dx = -180;
	if (corner >= 2) dy = -120;
	u.Goto(Point(home.x() + dx, home.y() + dy), 500, 0, false, 8000);
	u.Idle(3000);
	corner = (corner + 1) % 4;
}

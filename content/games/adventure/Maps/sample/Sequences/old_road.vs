// void
/* The valley's old road: when the party's hero reaches the waymark between
   the ford and the glade, the road leads the party on to the glade (the map
   named "glade", its entry "FromValley"). Once only: the environment keeps
   that the road was taken, so a party back from the glade walks past. */
Query hero;
while (EnvReadString("/sample/OldRoad") == "") {
	hero = ObjsInCircle(Point(3600, 3400), 300, "GaulHero");
	if (hero.count() > 0) {
		EnvWriteString("/sample/OldRoad", "taken");
		ShowAnnouncement("oldroad", Translate("The old road leads on to the glade."));
		ChangeMap("glade", "FromValley");
	}
	Sleep(500);
}

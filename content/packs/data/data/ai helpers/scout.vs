// void, str town, str enemy
/* A scout of a town: every round it counts the units of the enemy's class
   around the town and notes the count in the script environment under
   "/helpers/scout/<town>", with the number of rounds it kept watch. It
   goes home when the town is lost. */
Settlement home;
ObjList seen;
home = GetSettlement(town);
while (home.IsValid()) {
	seen = home.ObjectsAround(enemy);
	EnvWriteInt("/helpers/scout/" + town, seen.count());
	EnvWriteInt("/helpers/scout/" + town + "/rounds", EnvReadInt("/helpers/scout/" + town + "/rounds") + 1);
	Sleep(4000);
}

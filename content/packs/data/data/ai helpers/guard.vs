// void, str town
/* A guard of a town: while the town stands, every round it notes in the
   script environment how many units the town holds ("/helpers/guard/<town>")
   and how many fewer than when the guard came ("/helpers/guard/<town>/lost"),
   for the computer player's script to send help. When the town is lost the
   guard ends. */
Settlement home;
int first;
home = GetSettlement(town);
if (home.IsValid()) first = home.UnitsCount();
while (home.IsValid()) {
	EnvWriteInt("/helpers/guard/" + town, home.UnitsCount());
	EnvWriteInt("/helpers/guard/" + town + "/lost", first - home.UnitsCount());
	Sleep(3000);
}

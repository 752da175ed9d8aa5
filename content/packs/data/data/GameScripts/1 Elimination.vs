// void, int player, str param
/* Elimination: a player left without a building and without a unit has lost.
   The limit is a truce in minutes: nobody is watched before it is over. */
Query units;
Query towns;
int truce;
truce = Str2Int(param);
if (truce > 0) Sleep(truce * 60000);
units = ClassPlayerObjs("Unit", player);
towns = ClassPlayerObjs("Building", player);
while (units.count() > 0 || towns.count() > 0) Sleep(3333);
EndGame(player, true);

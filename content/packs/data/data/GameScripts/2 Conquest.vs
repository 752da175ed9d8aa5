// void, int player, str param
/* Conquest: a player who holds no building any more has lost, whatever army
   is left in the field. */
Query towns;
towns = ClassPlayerObjs("Building", player);
while (towns.count() > 0) Sleep(3333);
EndGame(player, true);

// void, int player
/* The Romans' patrol: while the player has units, every five seconds it
   reads what the scout saw and, when Gauls are near the town, tells the
   player once per sighting. It stops its helpers when the player is gone. */
Query units;
int seen;
int told;
units = ClassPlayerObjs("Unit", player);
while (units.count() > 0) {
	seen = EnvReadInt("/helpers/scout/Castra Vetera");
	if (seen > 0 && told == 0) ShowAnnouncement(player, "$gauls", "Gauls are near Castra Vetera");
	if (seen > 0) told = 1; else told = 0;
	Sleep(5000);
}
StopAIHelper("vetera_scout");
StopAIHelper("vetera_guard");

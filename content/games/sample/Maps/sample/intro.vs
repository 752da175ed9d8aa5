// void
/* The opening of the sample game. The player's orders wait while the camera
   goes to Brenna's hero and follows him, a clip plays and a horn sounds;
   then the view and the orders are the player's again. Every start counts a
   visit in the script environment, and the second one grants Dunocorum its
   palisade and the Gauls their ironworking (the upgrades of
   data/commands/zupgrades.xml). */
int visits;
Query heroes;
ObjList found;
visits = EnvReadInt("/sample/visits") + 1;
EnvWriteInt("/sample/visits", visits);
// The clip first: it pauses the game and gives the input back when it ends.
PlayMovie("data/movies/clip43.ogv");
BlockUserInput();
View(Point(2800, 7600), true);
heroes = ClassPlayerObjs("GaulHero", 1);
found = heroes.GetObjList();
if (found.count() > 0) StartViewFollow(found[0].AsUnit());
PlaySound(1, "Sounds/UI/click.wav");
Sleep(2000);
StopViewFollow();
UnblockUserInput();
if (visits == 2) {
	RegisterSettlementUpgrade(GetSettlement("Dunocorum"), "palisade");
	RegisterPlayerUpgrade(1, "ironworking");
}

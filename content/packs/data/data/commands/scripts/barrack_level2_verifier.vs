// bool, int player, str OUT reasonText
/* Players count from 1 here. Barrack level 2: once for the eight players of
   a map, after the level before it, while no barrack of the player learns a
   level. */
int taught;
if (player < 1 || player > 8) {
	reasonText = "Only the players of the map can raise their barracks";
	return false;
}
taught = EnvReadInt(player, "maxtrainlevel");
if (taught >= 4) {
	reasonText = "The barracks teach this level already";
	return false;
}
if (taught < 3) {
	reasonText = "First the barracks need Barrack level 1";
	return false;
}
if (EnvReadInt(player, "barracklevelordered") != 0) {
	reasonText = "A barrack learns a level now";
	return false;
}
return true;

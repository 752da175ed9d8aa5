// bool, int player, str OUT reasonText
/* Players count from 1 here. The eight players of a map drill their guard;
   a watcher of a replay (and any other seat) does not. */
if (player >= 1 && player <= 8) return true;
reasonText = "Only the players of the map can drill";
return false;

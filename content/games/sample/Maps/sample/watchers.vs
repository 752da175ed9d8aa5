// void
/* The watchers of Castra Vetera, which the valley's war starts for the
   Romans (player 2): a patrol as the Romans' own script and two helpers, a
   scout counting the Gauls around the town and a guard counting its
   garrison. Saved games keep them running. */
StartPlayerScript(2, "CurrentGame/Maps/sample/vetera_patrol.vs");
RunAIHelper("vetera_scout", "scout", "Castra Vetera", "GaulUnit");
RunAIHelper("vetera_guard", "guard", "Castra Vetera");

// void, Obj This
/* A gate keeps watch: twice a second it looks around itself; with friends
   near and no enemy it opens, otherwise it closes (the grille moves on its
   own; a broken gate does neither). */
Gate gate;
gate = This.AsGate();
if (!gate.IsValid()) return;
while (gate.IsValid() && This.IsAlive()) {
	gate.LookAround(500);
	if (gate.AreFriendsAround() && !gate.AreEnemiesAround()) gate.OpenNow();
	else gate.CloseNow();
	Sleep(500);
}

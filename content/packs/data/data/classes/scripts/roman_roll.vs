// void, Obj This
/* The Romans' roll call: every three seconds the object answers to a roll
   that holds itself alone; a roll that comes back empty (the object has
   fallen) ends the call. */
ObjList roll;
roll.Add(This);
while (roll.count() > 0) {
	Sleep(3000);
	roll.ClearDead();
}

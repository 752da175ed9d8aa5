// void, Obj This
/* The Gauls' watch: an object of the Gauls keeps watch while it stands,
   rousing itself every two seconds; after ten rounds it rests a little
   longer before the next ones. A fallen object ends its watch. */
int rounds = 0;
while (This.IsValid()) {
	rounds += 1;
	if (rounds % 10 == 0) Sleep(5000);
	else Sleep(2000);
}

// bool, ObjList objs, str OUT reasonText
/* A group order needs someone to carry it out: the group must hold an
   object, and the first of them must still be on the map (the others
   follow its lead). */
if (objs) {
	if (objs[0].IsValid()) return true;
}
reasonText = "Nobody is left to carry out the order";
return false;

// void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player
/* A group on the move keeps its shape: each member walks to its own place
   around the point, as far from it as it now stands from the group's
   middle. A unit clicked is followed by all of them. Without the replace
   flag the walk joins the end of each member's queue. A group aboard a
   ship is sailed there first: the ship lands them on the shore nearest the
   place ("landat"), and they walk on from where they step ashore. */
Unit first;
Ship ship;
point to;
if (objs.count() > 0) first = objs[0].AsUnit();
if (first.IsValid() && first.InShip()) {
	ship = first.GetShip();
	to = pt;
	if (obj.IsValid()) to = obj.pos();
	if (bReplace) ship.SetCommand("landat", to);
	else ship.AddCommand(false, "landat", to);
}
if (obj.IsValid()) {
	if (bReplace) objs.SetCommand("move", obj);
	else objs.AddCommand(false, "move", obj);
} else {
	if (bReplace) objs.SetCommandOffset("move", pt);
	else objs.AddCommandOffset(false, "move", pt);
}

// void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player
/* A group on the move keeps its shape: each member walks to its own place
   around the point, as far from it as it now stands from the group's
   middle. A unit clicked is followed by all of them. Without the replace
   flag the walk joins the end of each member's queue. */
if (obj.IsValid()) {
	if (bReplace) objs.SetCommand("move", obj);
	else objs.AddCommand(false, "move", obj);
} else {
	if (bReplace) objs.SetCommandOffset("move", pt);
	else objs.AddCommandOffset(false, "move", pt);
}

// void, ObjList objs, point pt, Obj obj, bool bReplace, bool bModifier, int player
/* Everyone the order reaches goes for the same target. An attack needs
   something to hit: given only a place, the group walks there in its
   shape and fights on arrival. */
if (obj.IsValid()) {
	if (bReplace) objs.SetCommand("attack", obj);
	else objs.AddCommand(false, "attack", obj);
} else {
	if (bReplace) objs.SetCommandOffset("attack", pt);
	else objs.AddCommandOffset(false, "attack", pt);
}

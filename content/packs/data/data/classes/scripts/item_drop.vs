// void, Obj this, Item item, point pt
/* The order to lay an item down: the carrier walks to the place and drops
   the item there (into a chest the game puts on the ground). */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid()) return;
while (!u.Goto(pt, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240) return;
}
if (item.IsValid()) this.DropItem(item, pt);

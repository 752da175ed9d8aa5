// void, Obj this, Item item, Obj other
/* The order to hand an item to another unit: the carrier walks over to it
   and gives it the item when it still carries it and both still live. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid()) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240 || !other.IsValid()) return;
}
if (item.IsValid() && other.IsValid()) this.GiveItem(item, other);

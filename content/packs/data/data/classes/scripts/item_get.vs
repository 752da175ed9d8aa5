// void, Obj this, Item item, Obj other
/* The order to fetch an item out of a chest: the unit walks over to it and
   takes the item when the chest still holds it. */
Unit u;
int steps = 0;
u = this.AsUnit();
if (!u.IsValid() || !other.IsValid()) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240 || !other.IsValid()) return;
}
if (item.IsValid() && other.IsValid()) other.GiveItem(item, this);

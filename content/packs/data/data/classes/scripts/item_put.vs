// void, Obj this, Item item, Obj other
/* The order to put an item into a chest: the carrier walks over to it and
   puts the item in when it still carries it. */
Unit u;
ItemHolder holder;
int steps = 0;
u = this.AsUnit();
holder = other.AsItemHolder();
if (!u.IsValid() || !holder.IsValid()) return;
while (!u.Goto(other, 500, 0, false, 10000)) {
	steps += 1;
	if (steps >= 240 || !other.IsValid()) return;
}
if (item.IsValid() && holder.IsValid()) this.PutItem(item, holder);

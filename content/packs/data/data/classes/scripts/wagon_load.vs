// void, Obj this
/* The load orders of a wagon beside a hall of its side: the order's
   parameter names the goods and how much ("gold" or "food" a half load,
   "gold_full" or "food_full" a full one); the wagon takes what the hall's
   store has, up to what it can carry, and the loading takes a second. */
Unit u;
Wagon w;
str kind;
u = this.AsUnit();
w = this.AsWagon();
if (!u.IsValid() || !w.IsValid()) return;
kind = cmdparam();
if (kind == "gold") w.LoadGold(50);
else if (kind == "gold_full") w.LoadGold(100);
else if (kind == "food") w.LoadFood(50);
else if (kind == "food_full") w.LoadFood(100);
if (this.IsAlive()) u.Idle(1000);

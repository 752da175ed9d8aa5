// void, Obj this, Obj other
/* Joins the army of the hero given (an adventure's party, arriving on a
   map, rebuilds its armies this way). A hero that is gone, or an army that
   is full or out of reach, ends the order. */
Unit u;
Hero leader;
u = this.AsUnit();
leader = other.AsHero();
if (!u.IsValid() || !leader.IsValid()) return;
if (!u.AttachTo(leader)) return;

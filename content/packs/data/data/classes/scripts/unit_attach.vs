// void, Obj this, Obj other
/* Joins the army of the hero given (an adventure's party, arriving on a
   map, rebuilds its armies this way; the info bar orders it). The order
   travels between machines: a hero that is gone or of another player, or
   an army that is full or out of reach, ends it. */
Unit u;
Hero leader;
u = this.AsUnit();
leader = other.AsHero();
if (!u.IsValid() || !leader.IsValid()) return;
if (other.player() != this.player()) return;
if (!u.AttachTo(leader)) return;

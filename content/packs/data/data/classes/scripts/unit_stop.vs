// void, Obj this
/* Drop every order and stand still: a walking unit ends its step, then the
   unit goes back to waiting. */
Unit u;
u = this.AsUnit();
if (!u.IsValid()) return;
u.Stop(200);

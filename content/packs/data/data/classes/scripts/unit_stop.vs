// void, Obj this
/* Drop every order and stand still: the unit goes back to waiting. */
if (!this.IsValid()) return;

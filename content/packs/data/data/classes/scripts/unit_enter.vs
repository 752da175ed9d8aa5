// void, Obj this, Obj other
/* The order to go into one of the player's own buildings. Buildings take
   nobody in yet: the order ends at once. */
if (!this.IsValid() || !other.IsValid()) return;

// void, Obj this, point pt
/* The order to walk to a place. Units do not walk yet: the order ends at
   once and the unit stands where it is. */
if (!this.IsValid()) return;

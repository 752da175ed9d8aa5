// void, Obj this, Obj other
/* The order to carry the load to another settlement's central building.
   Units do not walk yet: the order ends at once and the carrier waits with
   its load in its holder. */
if (!this.IsValid() || !other.IsValid()) return;

// bool, Obj this, Obj other
/* A unit goes only into what its own player holds. The right click offers
   this order on buildings alone. */
if (!other.IsValid() || other == this) return false;
return other.player() == this.player();

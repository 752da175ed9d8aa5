// bool, Obj this, Obj other
/* A unit boards only its own player's ships (not a boat, which carries
   goods), and no ship boards another. */
if (!other.IsValid() || other == this || this.IsWaterUnit()) return false;
if (!other.AsShip().IsValid()) return false;
return other.player() == this.player();

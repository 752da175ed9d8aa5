// bool, Obj this, Obj other
/* A unit boards only its own player's ships, and no ship boards another. */
if (!other.IsValid() || other == this || this.IsWaterUnit()) return false;
if (!other.IsWaterUnit()) return false;
return other.player() == this.player();

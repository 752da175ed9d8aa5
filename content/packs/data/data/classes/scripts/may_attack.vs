// bool, Obj this, Obj other
/* A unit fights what stands and belongs to another player. */
int owner;
if (!other.IsValid() || other == this) return false;
owner = other.player();
return owner > 0 && owner != this.player();

// void, Obj this, Obj other
/* The order to fight another player's unit or building. Units do not fight
   yet: the order ends at once. */
if (!this.IsValid() || !other.IsValid()) return;

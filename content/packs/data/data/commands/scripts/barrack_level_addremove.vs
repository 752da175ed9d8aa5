// bool, Obj This, bool bAdd
/* A barrack level in a queue is noted for its player until it leaves the
   queue (learnt or called off), so that no other barrack takes a level
   meanwhile. */
if (!This.IsValid()) return !bAdd;
if (bAdd) EnvWriteInt(This.player(), "barracklevelordered", 1);
else EnvWriteInt(This.player(), "barracklevelordered", 0);
return true;

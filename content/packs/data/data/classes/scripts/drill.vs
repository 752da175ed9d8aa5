// void, Obj this
/* A hall's guard drills: the order's delay passes while the hall shows its
   progress. */
if (!this.IsAlive()) return;
this.Progress();

// void, Obj this, bool bCanceled
/* A training called off (another order, an attack): the soldier is no
   training partner any more. */
Unit u;
u = this.AsUnit();
if (u.IsValid()) u.StopTraining();

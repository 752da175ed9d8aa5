// void, Obj this
/* The inn's order "travel": the travel panel opens with the inns of the
   adventure (the party goes to the one the player picks). */
Building inn;
inn = this.AsBuilding();
if (!inn.IsValid()) return;
inn.PopTransportationUI();

// void, int nSetIdx, str UnitType, int nCount
/* The order that trains units in a settlement: the settlement's index in
   the map's list, the unit type and how many. The type's train command
   (the peoples' unit tables, "UType" and "UTrainCmd") goes to the
   settlement's barrack with the shortest queue, else to its hall, once for
   each unit the settlement can pay for; what is paid counts as army
   spending. */
Settlement set;
Obj at;
Obj nobody;
str cmd;
int race;
int slot;
int n;
set = IdxToSet(nSetIdx);
if (!set.IsValid()) return;
cmd = "";
for (race = 0; race < 4 && cmd == ""; race += 1) {
  for (slot = 0; slot < 6; slot += 1) {
    if (UType(slot, race) == UnitType) cmd = UTrainCmd(slot, race);
  }
}
if (cmd == "") return;
at = set.BestBarrack(5);
if (!at.IsValid()) at = set.FindBuilding("Townhall");
if (!at.IsValid()) return;
for (n = 0; n < nCount && set.CanAfford(cmd); n += 1) {
  at.ExecCmd(cmd, at.pos(), nobody, false);
  set.SpentGoldOnArmy(GetTrainGold(cmd));
}

// void, int nSetIdx, str UnitType, int nCount
/* The order that trains units in a settlement: the settlement's index in
   the map's list, the unit type and how many. */
Write("AIOTrain: settlement ");
Write(nSetIdx);
Write(", ");
Write(nCount);
Write(" x ");
Write(UnitType);
Write("\n");

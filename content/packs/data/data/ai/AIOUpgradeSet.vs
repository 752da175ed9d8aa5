// void, int nSetIdx
/* The order that upgrades a settlement, named by its index in the map's
   list. */
Write("AIOUpgradeSet: settlement ");
Write(nSetIdx);
Write("\n");

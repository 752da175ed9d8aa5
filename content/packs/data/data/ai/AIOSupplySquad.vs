// void, int nSetSrc, int nSquad
/* The order that supplies a squad of the player from a settlement. */
Write("AIOSupplySquad: from settlement ");
Write(nSetSrc);
Write(" to squad ");
Write(nSquad);
Write("\n");

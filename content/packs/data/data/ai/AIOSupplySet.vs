// void, int nSetSrc, int nSetDst
/* The order that supplies one settlement from another, both named by their
   index in the map's list. */
Write("AIOSupplySet: from settlement ");
Write(nSetSrc);
Write(" to settlement ");
Write(nSetDst);
Write("\n");

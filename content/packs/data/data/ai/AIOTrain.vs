// void, int nSetIdx, str UnitType, int nCount
/* The order that trains units in a settlement; the training comes with the
   AI's functions. */
return;

// void, int nSetSrc, int nSquad
/* The order that supplies a squad from a settlement. */
return;

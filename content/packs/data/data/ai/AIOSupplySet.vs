// void, int nSetSrc, int nSetDst
/* The order that supplies one settlement from another. */
return;

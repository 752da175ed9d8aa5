// void, int nSetIdx
/* The order that upgrades a settlement. */
return;

// void, Settlement set
/* The economy of a settlement that grows: it lasts while the settlement
   keeps it. */
while (1) Sleep(3000);

// int, Squad sq, GAIKA g, int* source
/* How much a squad is worth to an area: every squad is worth the same, and
   it comes from where it stands (source 0). */
source = 0;
return 1;

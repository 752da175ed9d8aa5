// int, GAIKA g, int idPlayer, int bMin, int own, int ally, int enemy
/* The army an area needs: the enemy's strength less the allies', with a
   margin above the least. */
int need;
need = enemy - ally;
if (bMin == 0) need = need + need / 2;
if (need < 0) need = 0;
return need;

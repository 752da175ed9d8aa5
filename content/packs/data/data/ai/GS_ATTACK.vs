// void, GAIKA gaika
/* The strategy of an area the player wants to take. It lasts while the area
   keeps it; the orders come with the squads. */
while (1) Sleep(2000);

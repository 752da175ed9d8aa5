// void, GAIKA gaika
/* The strategy of an area the player holds. */
while (1) Sleep(2000);

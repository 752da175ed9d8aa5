// void, GAIKA gaika
/* Holding an area: nobody leaves it. */
while (1) Sleep(3000);

// int, int idPlayer, GAIKA g
/* The priority of an area: all areas alike until the player knows them. */
return 1;

// int, GAIKA g, int idPlayer
/* The strategy an area should have: none until the player knows its areas. */
return GS_NONE;

// int, int idPlayer, GAIKA g, int* limit
/* How many squads an area may take at once, with no limit of strength. */
limit = 0;
return 4;

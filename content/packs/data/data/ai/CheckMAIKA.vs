// int, int idPlayer, GAIKA src, GAIKA dst, GAIKA via
/* Whether a way through an area where a fight was met is still taken: yes. */
return 1;

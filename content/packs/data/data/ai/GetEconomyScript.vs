// int, Settlement set, int idPlayer
/* The economy every settlement of a computer player runs. */
return ES_GROW;

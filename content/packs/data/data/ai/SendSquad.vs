// int, Squad sq, GAIKA g
/* Whether a recruited squad is sent: always. */
return 1;

// void
/* An atomic section may not run on without end. */
int i;
[ while (i >= 0) i += 1; ]

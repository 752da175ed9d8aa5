// void
/* Runs until the instruction budget is spent. */
int i;
Write("start");
while (1) i += 1;

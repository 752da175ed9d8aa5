// void, Obj this
/* A unit without orders stands where it is, ready: it looks every second
   whether it still stands. A command given to it replaces this. */
while (this.IsValid()) Sleep(1000);

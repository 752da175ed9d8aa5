// void, Obj this
/* Doing nothing: the object stays where it is and looks again every few
   seconds whether it still stands. A command given to it replaces this. */
while (this.IsValid()) Sleep(4000);

// bool, Obj This, bool bAdd
/* A repair order joins only the queue of an object that still exists;
   leaving a queue is always allowed. */
if (!bAdd) return true;
return This.IsValid();

// void, Obj owner, point target
/* The flare marks the chosen place for everyone to see. */
CreateFeedback("Feedback", target);
ItemUsed(1);

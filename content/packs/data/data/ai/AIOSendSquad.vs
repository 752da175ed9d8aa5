// void, SquadList l, GAIKA g
/* The order that sends squads to an area: the queue hands over the squads
   that set out together and the area they are bound for. The march itself
   is the squads' to make once they can be commanded from here. */
Write("AIOSendSquad: to area ");
Write(GAIKA::ID(g));
Write("\n");

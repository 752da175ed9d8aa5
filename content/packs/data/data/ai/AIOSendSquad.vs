// void, SquadList l, GAIKA g
/* The order that sends squads to an area; the walk comes with the squads. */
return;

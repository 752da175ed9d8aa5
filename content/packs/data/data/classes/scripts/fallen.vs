// void, Obj This
/* A unit has fallen. Nothing more happens yet: what a fallen unit leaves
   behind (its items, its place in the army) is handled by the engine. */
if (!This.IsValid()) return;

// void, Obj this
/* A barrack learns a new level: once the order's time has passed, the
   player's soldiers may train up to the level the order's parameter names
   ("maxtrainlevel", never lowered). */
str level;
int teach;
if (!this.IsAlive()) return;
this.Progress();
if (!this.IsAlive()) return;
level = cmdparam();
teach = 3;
if (level == "4") teach = 4;
if (level == "5") teach = 5;
if (EnvReadInt(this.player(), "maxtrainlevel") < teach) EnvWriteInt(this.player(), "maxtrainlevel", teach);

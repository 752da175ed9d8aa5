// void, Settlement set
/* The soldiers of a stronghold train while its player's barracks teach
   something ("maxtrainlevel" 3 or more): the squads idling or training
   there train in rounds. A round starts with four soldiers able to train
   (with one when the enemies' soldiers are well above the player's,
   "NeedTraining"), goes on while more than two train, and ends with
   everybody back in the hall; the wounded and those who know what the
   barracks teach go into the hall at once. The squads a round makes are
   regrouped ("SS_TRAIN" training, "SS_IDLE" the others). */
int me;
int startOn;
Obj hall;
GAIKA home;
SquadList here;
SquadList drill;
Squad sq;
me = set.player();
hall = set.FindBuilding("Townhall");
if (!set.IsStronghold() || !hall.IsValid() || EnvReadInt(me, "maxtrainlevel") < 3) return;
home = set.GetGaika();
home.GetSquads(here, AI_STAYING, me);
if (!here.IsValid()) return;
while (!here.EOL()) {
  sq = here.Cur();
  if (!sq.TestFlags(SF_NOAI) && !sq.TestFlags(4) && (sq.State() == SS_IDLE || sq.State() == SS_TRAIN)) drill.Add(sq);
  here.Next();
}
if (!drill.IsValid()) return;
startOn = 4;
if (NeedTraining(me)) startOn = 1;
drill.Train(SS_TRAIN, SS_IDLE, 2, startOn, hall);

// void, Settlement set
/* The economy of a settlement that grows. A stronghold drills its hall's
   guard whenever the drill is within a third of what the settlement spends
   and it can pay for it now; while it cannot, half of its later army
   spending is kept back for the drill.
   A stronghold also trains a fighter of its people every "TrainWait" while
   the player has fewer than "TrainArmyMax" soldiers and the settlement can
   pay for one: the basic unit the counter-unit table wants most against the
   enemies' armies ("GetCounterUnits"), or, when it wants none (no enemy
   worth countering, or no table), the people's units in turn. The order
   goes through the player's order queue ("AIO_Train", run by
   "AIOTrain.vs").
   Once a minute of the game has passed, a stronghold that can pay raises
   the level of its barrack with the longest queue, which lets the player's
   soldiers train further ("maxtrainlevel"); its idle squads train
   ("TrainSquads.vs"). It lasts while the settlement keeps it. */
str tech;
str cmd;
IntArray want;
Obj hall;
int me;
int race;
int slot;
int best;
int turn;
int since;
int gold;
int food;
tech = "drill";
me = AIGetPlayer();
turn = 0;
since = -1;
while (1) {
  if (set.IsStronghold() && set.CanResearch(tech)) {
    if (set.CheckTechBudget(tech, 30) && set.CanAfford(tech)) {
      set.Research(tech);
      set.SpentGoldOnTech(GetTrainGold(tech));
      set.StopReserving();
    } else {
      set.ReserveFor(tech, 50);
    }
  }
  hall = set.FindBuilding("Townhall");
  if (set.IsStronghold() && hall.IsValid() && (since < 0 || GetTime() - since >= AIVar(me, TrainWait))
      && MilUnits(me) < AIVar(me, TrainArmyMax)) {
    race = hall.race();
    want.resize(6);
    for (slot = 0; slot < 6; slot += 1) want[slot] = 0;
    GetCounterUnits(set, want);
    best = -1;
    for (slot = 0; slot < 6; slot += 1) {
      if (want[slot] > 0 && GetCmdCost(UTrainCmd(slot, race), gold, food)) {
        if (best < 0 || want[slot] > want[best]) best = slot;
      }
    }
    // Nothing to counter: the units the people trains, one after another.
    for (slot = 0; slot < 6 && best < 0; slot += 1) {
      if (GetCmdCost(UTrainCmd((turn + slot) % 6, race), gold, food)) best = (turn + slot) % 6;
    }
    if (best >= 0) {
      turn = best + 1;
      cmd = UTrainCmd(best, race);
      if (set.CanAfford(cmd)) {
        AIO_Train(SetToIdx(set), UType(best, race), 1, 50);
        since = GetTime();
      }
    }
  }
  if (set.IsStronghold() && set.CanAfford(30, 10)) set.UpgradeBestBarrack(0);
  if (set.IsStronghold()) set.AIRun("TrainSquads.vs");
  Sleep(3000);
}

// void, Settlement set
/* The economy of a settlement that grows. A stronghold drills its hall's
   guard whenever the drill is within a third of what the settlement spends
   and it can pay for it now; while it cannot, half of its later army
   spending is kept back for the drill. It lasts while the settlement keeps
   it. */
str tech;
tech = "drill";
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
  Sleep(3000);
}

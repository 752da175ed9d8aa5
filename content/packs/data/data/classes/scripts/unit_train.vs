// void, Obj this
/* A soldier trains with the soldiers of its side who train nearby: blows
   between training partners give experience and never kill. It trains until
   its level by experience reaches what its player's barracks teach (the
   player's "maxtrainlevel" less one) or its health falls below half, then
   stands where it is. The computer players send their squads here
   ("SquadList::Train"). */
Unit u;
Obj partner;
int limit;
u = this.AsUnit();
if (!u.IsValid()) return;
u.StartTraining();
while (u.IsAlive()) {
	limit = EnvReadInt(u.player(), "maxtrainlevel") - 1;
	if (u.inherentlevel() >= limit || u.health() * 2 < u.maxhealth()) break;
	partner = u.BestTrainingTarget();
	if (partner.IsValid()) u.TrainAttack(partner);
	else Sleep(1000);
}
u.StopTraining();

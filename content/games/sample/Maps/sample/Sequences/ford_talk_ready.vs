Conversation talk;
Query heroes;
Obj hero;
Obj guard;
str answer;
EnvWriteInt("/Ford/TalkReady", 1);
heroes = ClassPlayerObjs("GaulHero", 1);
if (WaitConvRequest(heroes, GetNamedObj("FordGuard"), -1, hero, guard)) {
	talk.Init("FordGuard");
	talk.SetActor("Hero", hero.AsUnit());
	talk.SetActor("FordGuard", guard.AsUnit());
	talk.SetDefActor("", "");
	talk.Run();
	answer = ConvResult("FordGuard");
	if (answer == "granted") RunSequence("FordOpen");
}

while (EnvReadInt("/Ford/Met") == 0) Sleep(2000);
RunSequence("FordOpen");

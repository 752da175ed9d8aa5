str said;
while (EnvReadInt("/Ford/Met") == 0) Sleep(500);
EnvWriteInt("/Ford/FerryWaits", 1);
said = RunConv("FordFerryman");

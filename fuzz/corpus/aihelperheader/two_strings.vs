// void, str a, str b
EnvWriteString("/two", a + b);
while (1 == 1) Sleep(500);

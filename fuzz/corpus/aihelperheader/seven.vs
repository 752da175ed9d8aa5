// void, str a1, str a2, str a3, str a4, str a5, str a6, str a7
Sleep(100);

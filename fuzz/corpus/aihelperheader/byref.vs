// void, str* a
Sleep(10);

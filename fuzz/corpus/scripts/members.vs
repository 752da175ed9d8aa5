// void, point* p
p.x = 5; p.Set(1, 2); Write(p.Len());

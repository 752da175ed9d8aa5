// void, str who
// args: bob
int i = 0x10;
float f = 2.5, g = 1;
bool b = true, c;
point p;
rect r;
pstr ps;
str s = "it's", empty;
i = i + 3 * 2;
Write(i);
Write(f * g);
Write(f + i);
Write(b && !c);
Write(b + 1);
p = Point(3, 4);
Write(p.Len());
Write(p.x + p.y * 10);
r.Set(1, 2, 10, 20);
Write(r.width() * 100 + r.height());
Write(Point(5, 15).InRect(r));
ps = b;
Write(ps);
s = ps;
Write(s + " and " + who + " " + StrLen(who));
Write(IsNull(empty));
Write(StrCmp("a", "b") + Int(-2.9) * 10);
Write(7 / 0 + 7 % 0 - -7 / 2 + -7 % 2);

// bool, int a, int b
// args: 3 4
/* Precedence, associativity, and evaluation without short-circuit. */
int x, y;
x = a + b * 2;
Write(x);
x = a - b - 1;
Write(x);
x = -a * 2 + 20 / 3 % 4;
Write(x);
y = 1;
x += y += 5;
Write(x * 100 + y);
x -= 3;
Write(x);
Write(a < b);
Write(a > b || a == b ^ true);
Write(!a < b);
Write(a >= 3 && a <= 3 && a != 4);
Write((a < b) == (b > a));
Write(Point(1, 2) + Point(3, 4) == Point(4, 6));
Write(Point(8, 8) / 0 != Point(8, 8));
Write(1.5 < 2 && 3.0 / 2 == 1.5);
/* Both operands always run: the right side counts although the left is false. */
x = 0;
y = 0;
Write((x += 1) > 5 && (y += 1) > 0);
Write(x + y);
return a == 3;

// void, int n
// args: 5
/* Every statement form: declarations, empty, blocks, atomic blocks,
   if/then/else, while/do, for with break and continue, return. */
int i, sum = 0, odd;
float half;
;
{ int inner = 7; Write(inner); { int inner = 8; Write(inner); } Write(inner); }
[ Write("atomic"); ]
if (n > 3) Write("big"); else Write("small");
if n == 5 then Write("five");
if (n != 5) then Write("not five"); else { Write("else"); }
while i < n do { i += 1; if (i == 2) continue; sum += i; }
Write(sum);
i = 0;
while (1) { i += 1; [ if (i > 3) break; ] }
Write(i);
for (i = 0; i < 10; i += 1) { if (i % 2 == 0) continue; odd += 1; if (i >= 7) break; }
Write(odd);
Write(i);
for (;;) { i -= 1; if (i < 5) break; }
Write(i);
for (i = 0; i < 3; i += 1) for (sum = 0; sum < 2; sum += 1) [ Write(i * 10 + sum); ]
half = n / 2;
Write(half);
if (n > 100) return;
Write("end");
return;
Write("never");

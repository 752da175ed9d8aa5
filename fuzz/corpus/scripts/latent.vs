// void, int n
// args: 3
/* A latent wait ends a slice; the script goes on in the next one. */
while n > 0 do { Write(n); Sleep(100); n -= 1; }
Write("done");

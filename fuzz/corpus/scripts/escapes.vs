// void, str s
/* Every escape form, zero characters among them. */
str t;
t = "\"\'\?\\\a\b\f\n\r\t\v";
Write(t);
Write("\65\066\0x41\0x0042");
Write("ab\0cd");
Write("[\0\23\1\0\0]");
Write('\0x0\65');
Write("\0");
Write("x\000\255\0x00ff");
Write(s + "\0" + "\n");
Write(.5 + 1);

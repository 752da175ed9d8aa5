// int, int a
// args: 6
/* A body that is a single expression yields the result. */
a * 7

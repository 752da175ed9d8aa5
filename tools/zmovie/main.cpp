// zmovie: the movie tool (see MovieTool.h and README.md).
#include "tools/zmovie/MovieTool.h"

int main(int argc, char** argv) { return ZmovieMain(argc, argv); }

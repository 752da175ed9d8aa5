// zsnd: the sound tool (see SoundTool.h and README.md).
#include "tools/zsnd/SoundTool.h"

int main(int argc, char** argv) { return ZsndMain(argc, argv); }

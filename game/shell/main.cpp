// The one executable of the game and the editor.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("zvgame: engine runtime not started yet\n");
  return 0;
}

#pragma once
// A harness game with the AI switched on, as the program runs with "AIEnabled":
// every AI service the program registers (the game's, the queries' that hand
// the map's own units to the AI as they are read, the combat's, the
// settlements', the console's) and the switch on while the scope lasts.
// Declare it before the harness, so that the game ends before the switch goes
// back.
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/modes/GameAI.h"

struct THarnessAIOn {
  THarnessAIOn() : was(AIEnabled) { AIEnabled = 1; }
  ~THarnessAIOn() { AIEnabled = was; }
  THarnessAIOn(const THarnessAIOn&) = delete;
  THarnessAIOn& operator=(const THarnessAIOn&) = delete;
  i32 was;
  CVXGameAIRegistration services;
};

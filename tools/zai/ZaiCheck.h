#pragma once

// zai -check: reads every "ai.ini" below "data/ai/" of the current folder's
// packs as the game does, lists the AI constants and the AI variables per
// profile and difficulty, compiles every AI script and checks the hooks'
// signatures. Faults go to standard output as FILE:LINE: message. Exit
// status 0, or 1 when anything is at fault.
int ZaiCheck();

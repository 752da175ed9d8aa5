// Placeholder definitions until the statistics screen lands on this branch;
// the branch that builds the screen removes this file.
#include "game/frontend/MenuPageOpeners.h"

void ShowStatisticsScreen() {}
void CloseStatisticsScreen() {}

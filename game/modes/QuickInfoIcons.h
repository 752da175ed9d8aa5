#pragma once

class CAAFont;

// The quick-info icons over the game view (the in-game interface shows them)
// and the state of the user input the game consults about them. The
// interface fills the hooks; an unset one is skipped, an unset answer is no.
struct TVXQuickInfoHooks {
  void (*create)(CAAFont* font) = nullptr;
  void (*destroy)() = nullptr;
  // The icons show the local player's objects anew.
  void (*refresh)() = nullptr;
  bool (*exist)() = nullptr;
  // The user input takes no orders (a replay at its end, a cut scene).
  bool (*userInputBlocked)() = nullptr;
};
extern TVXQuickInfoHooks g_QuickInfoHooks;

void CreateQuickInfoIcons(CAAFont* font);
void DestroyQuickInfoIcons();
// Refreshes the icons when they exist.
void RefreshQuickInfoIcons();
bool IsUserInputBlocked();

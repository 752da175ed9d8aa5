#include "game/modes/QuickInfoIcons.h"

TVXQuickInfoHooks g_QuickInfoHooks;

void CreateQuickInfoIcons(CAAFont* font) {
  if (g_QuickInfoHooks.create) g_QuickInfoHooks.create(font);
}

void DestroyQuickInfoIcons() {
  if (g_QuickInfoHooks.destroy) g_QuickInfoHooks.destroy();
}

void RefreshQuickInfoIcons() {
  if (g_QuickInfoHooks.refresh && g_QuickInfoHooks.exist && g_QuickInfoHooks.exist()) g_QuickInfoHooks.refresh();
}

bool IsUserInputBlocked() { return g_QuickInfoHooks.userInputBlocked && g_QuickInfoHooks.userInputBlocked(); }

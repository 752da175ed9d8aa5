#include "game/frontend/CVXUIMultiplayerSettings.h"

#include "game/frontend/CVXUIMultiplayerGame.h"

CVXUIMultiplayerSettings* g_MultiplayerSettings = nullptr;

CVXUIMultiplayerSettings::CVXUIMultiplayerSettings(CWindow* owner, CVXUIMultiplayerGame* setupPage)
    : CUIIniDialog(owner), page(setupPage) {
  g_MultiplayerSettings = this;
}

CVXUIMultiplayerSettings::~CVXUIMultiplayerSettings() {
  if (g_MultiplayerSettings == this) g_MultiplayerSettings = nullptr;
}

void OpenMultiplayerSettings(CVXUIMultiplayerGame* page) { (void)page; }

void ForgetSettingsPage(CVXUIMultiplayerGame* page) {
  if (g_MultiplayerSettings && g_MultiplayerSettings->GetPage() == page) g_MultiplayerSettings->ForgetPage();
}

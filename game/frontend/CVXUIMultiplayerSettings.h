#pragma once

#include "zovm/ui/CUIIniDialog.h"

class CVXUIMultiplayerGame;

inline constexpr char MP_SETTINGS_INI[] = "menuini/Settings.ini";

// The dialog in which the host edits the options of the game being set up.
// At most one is open; g_MultiplayerSettings holds it.
class CVXUIMultiplayerSettings : public CUIIniDialog {
 public:
  CVXUIMultiplayerSettings(CWindow* owner, CVXUIMultiplayerGame* setupPage);
  ~CVXUIMultiplayerSettings() override;

  CVXUIMultiplayerGame* GetPage() const { return page; }
  void ForgetPage() { page = nullptr; }

 private:
  CVXUIMultiplayerGame* page;
};

extern CVXUIMultiplayerSettings* g_MultiplayerSettings;

// Opens the settings dialog over the page, unless one is open.
void OpenMultiplayerSettings(CVXUIMultiplayerGame* page);
// The page goes away: the open dialog forgets it.
void ForgetSettingsPage(CVXUIMultiplayerGame* page);

#pragma once

#include <string>
#include <vector>

#include "game/modes/TVXGameSetup.h"
#include "zovm/ui/CUIIniDialog.h"

class CUIComboBox;
class CVXUIMultiplayerGame;

inline constexpr char MP_SETTINGS_INI[] = "menuini/Settings.ini";

// Posted by the settings dialog to itself once it has opened.
inline constexpr u32 UIM_SETTINGS_READY = 0x1a001000;

// Controls of the settings dialog. Ids with 0x1000000 belong to the random
// map's page, with 0x2000000 to the fixed map's.
enum TSettingsId : u32 {
  SETTINGS_GAME_TYPE = 4096,
  SETTINGS_SEASON = 4097,
  SETTINGS_VICTORY = 4098,
  SETTINGS_LIMIT = 4099,
  SETTINGS_POPULATION = 4100,
  SETTINGS_GOLD = 4101,
  SETTINGS_SPEED = 4102,
  SETTINGS_NO_FOG = 4103,
  SETTINGS_NO_EXPLORATION = 4104,
  SETTINGS_SHARED_SUPPORT = 4105,
  SETTINGS_SHARED_CONTROL = 4106,
  SETTINGS_NO_BONUS = 4263,
  SETTINGS_NO_BONUS_LABEL = 4264,
  SETTINGS_ACCEPT = 4352,
  SETTINGS_CANCEL = 4353,
  SETTINGS_NO_WILDLIFE = 0x1000000,
  SETTINGS_FEATURE_FIRST = 0x1000001,  // to 0x1000007: bits 0x2 to 0x80
  SETTINGS_MAP_SIZE = 0x1000008,
  SETTINGS_TEMPLATE = 0x1000009,
  SETTINGS_CLEAR_FEATURES = 0x100000A,
  SETTINGS_RANDOM_PLAYERS = 0x1000020,
  SETTINGS_RANDOM_PLAYERS_LABEL = 0x1000021,
  SETTINGS_RANDOM_HUMANS = 0x1000022,
  SETTINGS_RANDOM_HUMANS_LABEL = 0x1000023,
  SETTINGS_SCENARIOS = 0x2000002,
  SETTINGS_DESCRIPTION = 0x2000004,
  SETTINGS_SIZE_FILTER = 0x2000006,
  SETTINGS_FIXED_PLAYERS = 0x2000020,
  SETTINGS_FIXED_PLAYERS_LABEL = 0x2000021,
  SETTINGS_FIXED_HUMANS = 0x2000022,
  SETTINGS_FIXED_HUMANS_LABEL = 0x2000023,
};

// The starting gold of the gold box's text: -1 for "Default" (translated or
// not) and for text that is no number, else the number.
i32 ParseStartingGold(const std::string& text, const std::string& defaultName);

// The dialog in which the host edits the options of the game being set up,
// over the setup page (hidden meanwhile): a random map's or a scenario's
// page. OK writes a new setup back to the page, fitting the slots to the
// chosen map. At most one is open; g_MultiplayerSettings holds it.
class CVXUIMultiplayerSettings : public CUIIniDialog {
 public:
  CVXUIMultiplayerSettings(CWindow* owner, CVXUIMultiplayerGame* setupPage);
  ~CVXUIMultiplayerSettings() override;

  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  CVXUIMultiplayerGame* GetPage() const { return page; }
  void ForgetPage() { page = nullptr; }
  bool IsReady() const { return ready != 0; }

  // The controls show the record.
  void ShowSetup(const TVXGameSetup& record);
  // The record the controls describe, from the page's active setup; the
  // page's slots are fitted to the map on the way.
  [[nodiscard]] bool BuildSetup(TVXGameSetup& record);
  // Builds the record, gives it to the page and closes.
  void Accept();
  // Shows the page again and closes.
  void Cancel();
  // The chosen scenario's description, counts and (once ready) its defaults.
  void ScenarioChosen(bool showDefaults);

 private:
  void TemplateChosen();
  void MapSizeChosen();
  void SizeFilterChosen();
  void VictoryChosen();
  void ShowCounts(u32 humansId, u32 playersId, i32 humans, i32 players);
  void ShowPage();
  // Deletes the dialog after the message it handles.
  void Finish();

  CVXUIMultiplayerGame* page;
  std::vector<std::string> templatePaths;
  u8 ready{0};
};

extern CVXUIMultiplayerSettings* g_MultiplayerSettings;

// Opens the settings dialog over the page, unless one is open.
void OpenMultiplayerSettings(CVXUIMultiplayerGame* page);
// The page goes away: the open dialog forgets it.
void ForgetSettingsPage(CVXUIMultiplayerGame* page);

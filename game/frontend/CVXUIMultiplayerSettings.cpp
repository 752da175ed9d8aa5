/*
 * Shows a multiplayer page's game setup in a dialog laid over that page and writes the player's
 * choices back. Opening fills the combo boxes and lists, shows the page's active setup in them and
 * posts a message that hides the page once the dialog stands. A change of game type, map, size,
 * template or victory refreshes the controls that depend on it, and the counts decide whether the
 * setup can be accepted. Accepting builds a new record from the controls, adjusts the page's
 * player slots on the way and hands the record to the page. Both accepting and cancelling end by
 * showing the page again and closing the dialog.
 */
#include "game/frontend/CVXUIMultiplayerSettings.h"

#include <cstdlib>
#include <memory>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/world/TVXMapDescr.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/GameSetupLists.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32App.h"

// Set by the constructor and cleared by the destructor, so a non-null value means that a dialog
// exists; OpenMultiplayerSettings then refuses a second one.
CVXUIMultiplayerSettings* g_MultiplayerSettings = nullptr;

namespace {

// Stored in setup records in this untranslated form and compared with it; it is translated just
// for display.
constexpr char MAP_DEFAULT[] = "Map Default";
constexpr char CONST_INI[] = "data/Const.ini";
// The position of "Default" in the gold names of BuildTables. The two have to change together.
constexpr i32 GOLD_DEFAULT_ITEM = 4;
// The position of "Variable" among the speed names of BuildTables.
constexpr i32 SPEED_VARIABLE_ITEM = 4;
// The position of "All" among the size filters, and also the last valid index of
// SIZE_FILTER_WIDTHS.
constexpr i32 SIZE_FILTER_ALL = 3;

// The value tables of the dialog's combo boxes, built once a run.
struct TSettingsTables {
  // Once set, the names keep the language they were first translated into until the program ends.
  bool built = false;
  std::vector<std::string> gameTypes, gold, population, seasons, speeds, sizeFilters, mapSizes;
  // Each has one more entry than its names, a closing -1, so loops over these values have to be
  // bounded by the number of names.
  std::vector<i32> populationValues, speedValues;
};
TSettingsTables g_SettingsTables;

// Names that begin with a digit stay as they are.
std::string SettingsName(const char* name, const char* context) {
  // Without a translation table the other names are returned unchanged too.
  if ((name[0] >= '0' && name[0] <= '9') || !g_GameTranslationTable) return name;
  return g_GameTranslationTable->Translate(name, context);
}

// The names are fixed here, while the numbers behind population and speed can be set in the
// "GamePlay" section of the ini file.
void BuildTables() {
  TSettingsTables& t = g_SettingsTables;
  if (t.built) return;
  t.built = true;
  CHashIni ini(32, 128);
  // Load returns an error, so a null result means that the file was read.
  const bool haveIni = !ini.Load(CONST_INI);
  auto value = [&](const std::string& key, i32 fallback) {
    i32 v = fallback;
    // The fallback covers both a missing file and a missing key, and it replaces whatever a failed
    // read left in v.
    if (!haveIni || ini.GetInt("GamePlay", key.c_str(), v)) v = fallback;
    return v;
  };
  for (const char* n : {"Random map", "Custom map"}) t.gameTypes.push_back(SettingsName(n, "gametype"));
  for (const char* n : {"1250", "2500", "5000", "10000", "Default"}) t.gold.push_back(SettingsName(n, "gold"));
  const char* pops[3] = {"Low", "Normal", "High"};
  const i32 popDefaults[3] = {50, 100, 150};
  for (i32 i = 0; i < 3; ++i) {
    t.population.push_back(SettingsName(pops[i], "population"));
    // The key is the untranslated name plus "Pop", such as "LowPop", so it does not depend on the
    // language.
    t.populationValues.push_back(value(std::string(pops[i]) + "Pop", popDefaults[i]));
  }
  t.populationValues.push_back(-1);
  for (const char* n : {"Spring", "Autumn", "Winter"}) t.seasons.push_back(SettingsName(n, "season"));
  const char* speeds[5] = {"Slow", "Normal", "Fast", "Fastest", "Variable"};
  const i32 speedDefaults[5] = {50, 100, 150, 200, -1};
  for (i32 i = 0; i < 5; ++i) {
    t.speeds.push_back(SettingsName(speeds[i], "speed"));
    // The keys are "SlowSpeed", "NormalSpeed" and so on. A value read for "Variable" does not
    // reach a setup, because BuildSetup writes -1 for that item.
    t.speedValues.push_back(value(std::string(speeds[i]) + "Speed", speedDefaults[i]));
  }
  t.speedValues.push_back(-1);
  for (const char* n : {"Small", "Normal", "Huge", "All"}) t.sizeFilters.push_back(SettingsName(n, "sizefilter"));
  for (const char* n : {"Small", "Normal", "Huge"}) t.mapSizes.push_back(SettingsName(n, "mapsize"));
}

// In the order of the size filter names. The -1 sets no limit, as in the first fill of the
// scenario list.
constexpr i32 SIZE_FILTER_WIDTHS[4] = {8192, 16384, 32768, -1};

// Gives null when the template lacks the control, so callers test the result and leave out what is
// missing.
CUIComboBox* Combo(CUIDialog& d, u32 id) { return static_cast<CUIComboBox*>(d.GetControl(id, CUIComboBox::CLASS_ID)); }
CUISList* ScenarioList(CUIDialog& d) { return static_cast<CUISList*>(d.GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID)); }

// The names have to outlive the combo box's items. Those passed here live in g_SettingsTables,
// which stays for the whole run.
void FillNames(CUIComboBox* combo, const std::vector<std::string>& names, i32 select) {
  if (!combo || !combo->GetList()) return;
  (void)combo->GetList()->RemoveItems(0, combo->GetList()->GetCount(), 1);
  for (u32 i = 0; i < names.size(); ++i) (void)combo->AddItem(names[i].c_str(), i);
  combo->SetCurSel(select, 0);
}

// The data text of a combo box's item made by the option lists.
std::string ComboData(CUIComboBox* combo, i32 index) { return SetupComboData(combo, index); }
i32 FindComboData(CUIComboBox* combo, const std::string& data, bool ignoreCase) {
  return FindSetupComboData(combo, data, ignoreCase);
}

// No list and no selected row both give an empty text, which callers take as no map.
std::string ListData(CUISList* list, i32 index) {
  return list && index >= 0 ? std::string(SetupItemData(list->GetItem(index))) : std::string();
}

std::string TextOf(CUITextW* text) {
  char buffer[COMBO_TEXT_CHARS * 4] = {};
  // A missing or unreadable field counts as empty, which ParseStartingGold turns into the default.
  if (!text || text->GetText(buffer, sizeof buffer)) return std::string();
  return buffer;
}

void SetText(CUIDialog& d, u32 id, const std::string& text) {
  if (auto* t = static_cast<CUITextW*>(d.GetControl(id, CUITextW::CLASS_ID))) (void)t->SetText(text.c_str(), 1);
}

void Check(CUIDialog& d, u32 id, bool on) {
  if (auto* b = static_cast<CUIButton*>(d.GetControl(id, CUIButton::CLASS_ID))) b->SetCheck(on ? 1 : 0, 1);
}

bool Checked(CUIDialog& d, u32 id) {
  auto* b = static_cast<CUIButton*>(d.GetControl(id, CUIButton::CLASS_ID));
  return b && b->GetCheck() != 0;
}

void Enable(CWindow* w, bool on) {
  // The first argument adds style bits and the second removes them, so disabling adds UIS_DISABLED
  // and enabling removes it.
  if (w) w->ModifyStyle(on ? 0 : UIS_DISABLED, on ? UIS_DISABLED : 0, 1);
}

std::string Translate(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, nullptr) : key;
}

// The feature buttons in the order of the bits 0x2 .. 0x100.
constexpr u32 FEATURE_BUTTONS[8] = {SETTINGS_FEATURE_FIRST,     SETTINGS_FEATURE_FIRST + 1, SETTINGS_FEATURE_FIRST + 2,
                                    SETTINGS_FEATURE_FIRST + 3, SETTINGS_FEATURE_FIRST + 4, SETTINGS_FEATURE_FIRST + 5,
                                    SETTINGS_FEATURE_FIRST + 6, SETTINGS_NO_WILDLIFE};

// The first population at least value.
void SelectPopulation(CUIComboBox* pop, i32 value) {
  if (!pop) return;
  const TSettingsTables& t = g_SettingsTables;
  // With the fallback values 50, 100 and 150, a population of 80 picks item 1 and 200 picks none.
  // With no item selected, BuildSetup keeps the value from the page's setup.
  i32 pick = -1;
  for (u32 i = 0; i < t.population.size() && pick < 0; ++i) {
    if (t.populationValues[i] >= value) pick = static_cast<i32>(i);
  }
  pop->SetCurSel(pick, 0);
}

// "Variable" for -1, else the first speed at least value.
void SelectSpeed(CUIComboBox* speed, i32 value) {
  if (!speed) return;
  const TSettingsTables& t = g_SettingsTables;
  // With the fallback values, a speed of 120 picks the item of 150, and 250 picks none. -1 is
  // handled first, because as a plain number it would match the slowest speed.
  i32 pick = value == -1 ? SPEED_VARIABLE_ITEM : -1;
  for (u32 i = 0; i < t.speeds.size() && pick < 0; ++i) {
    if (t.speedValues[i] >= value) pick = static_cast<i32>(i);
  }
  speed->SetCurSel(pick, 0);
}

}  // namespace

i32 ParseStartingGold(const std::string& text, const std::string& defaultName) {
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // -1 stands for the map's own gold. The English word is accepted beside the translated one.
  if (t.empty() || StrICmp(t.c_str(), defaultName.c_str()) == 0 || StrICmp(t.c_str(), "Default") == 0) return -1;
  char* end = nullptr;
  const long value = std::strtol(t.c_str(), &end, 10);
  // The whole text has to be a number: "2500" gives 2500, while "12x" stops at the x and gives -1,
  // and so does "-5".
  if (!end || *end != '\0' || value < 0 || value > 0x7FFFFFFF) return -1;
  return static_cast<i32>(value);
}

CVXUIMultiplayerSettings::CVXUIMultiplayerSettings(CWindow* owner, CVXUIMultiplayerGame* setupPage)
    : CUIIniDialog(owner), page(setupPage) {
  g_MultiplayerSettings = this;
}

CVXUIMultiplayerSettings::~CVXUIMultiplayerSettings() {
  // Clears the pointer only while it still names this dialog.
  if (g_MultiplayerSettings == this) g_MultiplayerSettings = nullptr;
}

void CVXUIMultiplayerSettings::Open() {
  // The counts stand right of their labels.
  const std::pair<u32, u32> counts[4] = {{SETTINGS_RANDOM_HUMANS, SETTINGS_RANDOM_HUMANS_LABEL},
                                         {SETTINGS_RANDOM_PLAYERS, SETTINGS_RANDOM_PLAYERS_LABEL},
                                         {SETTINGS_FIXED_HUMANS, SETTINGS_FIXED_HUMANS_LABEL},
                                         {SETTINGS_FIXED_PLAYERS, SETTINGS_FIXED_PLAYERS_LABEL}};
  for (const auto& [number, labelId] : counts) {
    auto* label = static_cast<CUITextW*>(GetControl(labelId, CUITextW::CLASS_ID));
    CWindow* text = FindChild(number);
    if (!label || !text) continue;
    TWinRect l;
    TWinRect r;
    label->GetRect(&l);
    text->GetRect(&r);
    // A label at 100 whose longest line is 60 wide puts the number at 165, and its width of 19
    // ends it at 184. Measuring the text keeps the number next to its label in any language.
    const i32 left = l.left + label->GetMaxLineWidth() + 5;
    text->SetRect(TWinRect{static_cast<i16>(left), r.top, static_cast<i16>(left + 19), r.bottom}, 1, 1);
  }
  BuildTables();
  const TSettingsTables& t = g_SettingsTables;
  {
    // The lists are filled before ShowSetup, which looks up the record's values in them. The
    // selections made here are starting values and remain where no setup is shown.
    const TQuietFill quiet;
    FillNames(Combo(*this, SETTINGS_GAME_TYPE), t.gameTypes, 0);
    FillNames(Combo(*this, SETTINGS_GOLD), t.gold, -1);
    FillNames(Combo(*this, SETTINGS_POPULATION), t.population, 1);
    FillNames(Combo(*this, SETTINGS_SEASON), t.seasons, 1);
    FillNames(Combo(*this, SETTINGS_SPEED), t.speeds, 4);
    FillNames(Combo(*this, SETTINGS_MAP_SIZE), t.mapSizes, 1);
    FillNames(Combo(*this, SETTINGS_SIZE_FILTER), t.sizeFilters, SIZE_FILTER_ALL);
    if (CUIComboBox* victory = Combo(*this, SETTINGS_VICTORY)) FillGameScriptList(*victory);
    // Size 1 matches the map size selected above; MapSizeChosen fills the templates again for
    // another size.
    if (CUIComboBox* templates = Combo(*this, SETTINGS_TEMPLATE)) FillRandomMapList(*templates, templatePaths, 1, true);
    if (CUISList* list = ScenarioList(*this)) FillScenarioList(*list, GAME_KIND_SINGLE, -1);
  }
  // The bonus switch is shown for network games alone. The hidden button still takes part in
  // ShowSetup and BuildSetup, so its value is kept.
  if (!page || !page->IsNetworkGame()) {
    for (u32 id : {SETTINGS_NO_BONUS, SETTINGS_NO_BONUS_LABEL}) {
      if (CWindow* c = FindChild(id)) c->ModifyStyle(0, WS_VISIBLE, 1);
    }
  }
  CUIIniDialog::Open();
  if (page) ShowSetup(page->GetActiveSetup());
  (void)PostMessage(this, UIM_SETTINGS_READY, 0, 0, 0);
}

void CVXUIMultiplayerSettings::ShowPage() {
  CUIComboBox* type = Combo(*this, SETTINGS_GAME_TYPE);
  // Page 1 holds the random map controls and page 2 the scenario list. A missing box or an empty
  // selection counts as a custom map.
  CUIIniDialog::ShowPage(type && type->GetCurSel() == 0 ? 1 : 2);
}

void CVXUIMultiplayerSettings::ShowCounts(u32 humansId, u32 playersId, i32 humans, i32 players) {
  SetText(*this, humansId, std::to_string(humans));
  SetText(*this, playersId, std::to_string(players));
  // With 5 humans and 4 places the human count takes the warning colour and the accept button is
  // disabled; equal numbers are accepted. Each call sets both again, so a later choice with enough
  // places lifts the block.
  const bool tooMany = players < humans;
  if (auto* text = static_cast<CUITextW*>(GetControl(humansId, CUITextW::CLASS_ID))) {
    u8 warn[3] = {0, 0, 255};
    u8 plain[3] = {255, 255, 255};
    text->SetColors(tooMany ? warn : plain, nullptr, nullptr);
    text->Invalidate(nullptr, 1);
  }
  Enable(FindChild(SETTINGS_ACCEPT), !tooMany);
}

// Copies a setup record into the controls. Dependent parts are refreshed by direct calls, and the
// order matters: the game type picks the page first, and the limits are filled after the victory
// condition they belong to.
void CVXUIMultiplayerSettings::ShowSetup(const TVXGameSetup& r) {
  const TSettingsTables& t = g_SettingsTables;
  const TQuietFill quiet;
  if (CUIComboBox* type = Combo(*this, SETTINGS_GAME_TYPE)) type->SetCurSel(r.randomMap ? 0 : 1, 0);
  ShowPage();
  const std::string map = SetupText(r.map, sizeof r.map);
  if (r.randomMap) {
    // For a random map mapSize is an index from 0 to 2. BuildSetup stores a fixed map's width in
    // the same field, so it must not be used as an index there.
    if (CUIComboBox* size = Combo(*this, SETTINGS_MAP_SIZE)) size->SetCurSel(std::clamp(r.mapSize, 0, 2), 0);
    CUIComboBox* templates = Combo(*this, SETTINGS_TEMPLATE);
    const i32 item = FindComboData(templates, map, true);
    if (templates && item >= 0) templates->SetCurSel(item, 0);
  } else if (CUISList* list = ScenarioList(*this)) {
    // Paths are compared without regard to case. If the list lacks the map, the selection stays as
    // it was.
    for (i32 i = 0; i < list->GetCount(); ++i) {
      if (StrICmp(ListData(list, i).c_str(), map.c_str()) == 0) {
        list->SelectOnly(i, 1, 0);
        break;
      }
    }
    // Called without the map's defaults, since the record's own values are to be shown.
    ScenarioChosen(false);
  }
  if (CUIComboBox* gold = Combo(*this, SETTINGS_GOLD)) {
    if (r.startingGold == -1) {
      gold->SetCurSel(GOLD_DEFAULT_ITEM, 0);
    } else {
      const std::string number = std::to_string(r.startingGold);
      i32 found = -1;
      for (u32 i = 0; i < t.gold.size(); ++i) {
        // The table is searched by text: 2500 matches item 1, while 3000 matches none.
        if (StrICmp(t.gold[i].c_str(), number.c_str()) == 0) found = static_cast<i32>(i);
      }
      gold->SetCurSel(found, 0);
      // A number the list lacks stays in the box, so that OK keeps it.
      if (found < 0 && gold->GetTextField()) (void)gold->GetTextField()->SetText(number.c_str(), 1);
    }
  }
  SelectPopulation(Combo(*this, SETTINGS_POPULATION), r.worldPop);
  SelectSpeed(Combo(*this, SETTINGS_SPEED), r.gameSpeed);
  // The record counts seasons from 1 to 3 and the box from 0 to 2.
  if (CUIComboBox* season = Combo(*this, SETTINGS_SEASON)) season->SetCurSel(std::clamp(r.season, 1, 3) - 1, 0);
  const std::string victory = SetupText(r.victory, sizeof r.victory);
  CUIComboBox* victoryBox = Combo(*this, SETTINGS_VICTORY);
  if (victoryBox) {
    if (victory == MAP_DEFAULT) {
      // The disabled box is what BuildSetup reads as the map's own victory condition; the text is
      // just for the player.
      Enable(victoryBox, false);
      victoryBox->SetCurSel(-1, 0);
      if (victoryBox->GetTextField()) (void)victoryBox->GetTextField()->SetText(Translate(MAP_DEFAULT).c_str(), 1);
    } else {
      Enable(victoryBox, true);
      // A condition the list does not know falls back to the first item.
      victoryBox->SetCurSel(std::max(FindComboData(victoryBox, victory, true), 0), 0);
    }
    const std::string chosen = ComboData(victoryBox, victoryBox->GetCurSel());
    CUIComboBox* limitBox = Combo(*this, SETTINGS_LIMIT);
    // The limits depend on the chosen condition. With the map's own condition nothing is selected,
    // and the limit box is left alone.
    if (limitBox && victoryBox->GetCurSel() >= 0) {
      FillConstIniList(chosen, *limitBox);
      limitBox->SetCurSel(FindComboData(limitBox, SetupText(r.limit, sizeof r.limit), true), 0);
    }
  }
  Check(*this, SETTINGS_NO_FOG, r.noFog != 0);
  Check(*this, SETTINGS_NO_EXPLORATION, r.noExploration != 0);
  Check(*this, SETTINGS_SHARED_CONTROL, r.sharedControl != 0);
  Check(*this, SETTINGS_SHARED_SUPPORT, r.sharedSupport != 0);
  Check(*this, SETTINGS_NO_BONUS, r.noBonus != 0);
  // Bit 0 tests 0x2 and bit 7 tests 0x100. A ticked button means that the feature is switched off.
  for (u32 bit = 0; bit < 8; ++bit) Check(*this, FEATURE_BUTTONS[bit], (r.disabledFeatures & (0x2u << bit)) != 0);
  // Left to the end because it may raise the map size so that the humans fit, and it needs size
  // and template already selected.
  if (r.randomMap) TemplateChosen();
}

// Reads the selected map's settings for its description and player count. With showDefaults it
// also replaces the options in the dialog with the map's own, which would lose the values of a
// record just shown.
void CVXUIMultiplayerSettings::ScenarioChosen(bool showDefaults) {
  CUISList* list = ScenarioList(*this);
  const std::string map = list ? ListData(list, list->GetFirstSelected()) : std::string();
  std::unique_ptr<TVXBasicGameSettings> g;
  TVXMapDescr d;
  // A map that cannot be read clears the description and stops here, so the counts and the accept
  // button keep their last state.
  if (map.empty() || CreateGameSettings(map.c_str(), g, GAME_KIND_SINGLE, &d) || !g) {
    SetText(*this, SETTINGS_DESCRIPTION, "");
    return;
  }
  if (showDefaults) {
    const TQuietFill quiet;
    if (CUIComboBox* gold = Combo(*this, SETTINGS_GOLD)) {
      if (g->startinggold == -1) {
        gold->SetCurSel(GOLD_DEFAULT_ITEM, 0);
      } else if (gold->GetTextField()) {
        // The selection is cleared before the number is written, so that no listed amount stays
        // selected beside it. BuildSetup reads the text and not the selection.
        gold->SetCurSel(-1, 0);
        (void)gold->GetTextField()->SetText(std::to_string(g->startinggold).c_str(), 1);
      }
    }
    SelectPopulation(Combo(*this, SETTINGS_POPULATION), g->worldpop);
    SelectSpeed(Combo(*this, SETTINGS_SPEED), g->gamespeed);
    if (CUIComboBox* season = Combo(*this, SETTINGS_SEASON)) season->SetCurSel(std::clamp(g->season, 1, 3) - 1, 0);
    if (CUIComboBox* victoryBox = Combo(*this, SETTINGS_VICTORY)) {
      const std::string& victory = g->gamedata.victoryCondition;
      // A map without a condition is treated like one that names the map default.
      if (victory == MAP_DEFAULT || victory.empty()) {
        Enable(victoryBox, false);
        victoryBox->SetCurSel(-1, 0);
        if (victoryBox->GetTextField()) (void)victoryBox->GetTextField()->SetText(Translate(MAP_DEFAULT).c_str(), 1);
      } else {
        Enable(victoryBox, true);
        victoryBox->SetCurSel(std::max(FindComboData(victoryBox, victory, true), 0), 0);
        if (CUIComboBox* limitBox = Combo(*this, SETTINGS_LIMIT)) {
          FillConstIniList(ComboData(victoryBox, victoryBox->GetCurSel()), *limitBox);
          limitBox->SetCurSel(std::max(FindComboData(limitBox, g->gamedata.victoryThreshold, true), 0), 0);
        }
      }
    }
    // These two come from the map description, unlike the options above, which come from the game
    // settings.
    Check(*this, SETTINGS_NO_FOG, d.noFog != 0);
    Check(*this, SETTINGS_NO_EXPLORATION, d.noExplore != 0);
  }
  std::string description = "Description: " + g->gamedata.description;
  if (g_GameTranslationTable) {
    char buffer[2048];
    description = g_GameTranslationTable->Format(buffer, sizeof buffer, "Description: %s1", g->gamedata.description.c_str());
  }
  SetText(*this, SETTINGS_DESCRIPTION, description);
  i32 players = 0;
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    const i32 control = g->playerdata[i].control;
    // Counts the places a human can take. Places for the computer alone are left out, so a map
    // with 4 players of which 1 is marked for the computer shows 3.
    if (control == ctrHuman || control == ctrBoth) ++players;
  }
  // Without a page there are no humans to seat, so the count cannot exceed the places.
  const i32 humans = page ? page->GetActiveSetup().humans : 0;
  ShowCounts(SETTINGS_FIXED_HUMANS, SETTINGS_FIXED_PLAYERS, humans, players);
}

void CVXUIMultiplayerSettings::TemplateChosen() {
  CUIComboBox* templates = Combo(*this, SETTINGS_TEMPLATE);
  CUIComboBox* sizeBox = Combo(*this, SETTINGS_MAP_SIZE);
  if (!templates || !sizeBox) return;
  const std::string path = ComboData(templates, templates->GetCurSel());
  const i32 humans = page ? page->GetActiveSetup().humans : 0;
  // Starts at the chosen size and grows until the template seats all humans. With room for 2, 4
  // and 8 players and 6 humans, size 0 becomes 2. Size 2 is the end even if places are still
  // short; ShowCounts then disables the accept button.
  i32 size = std::max(sizeBox->GetCurSel(), 0);
  while (GetTemplateMaxPlayers(path, size) < humans && size < 2) ++size;
  if (size != sizeBox->GetCurSel()) {
    const TQuietFill quiet;
    sizeBox->SetCurSel(size, 0);
  }
  ShowCounts(SETTINGS_RANDOM_HUMANS, SETTINGS_RANDOM_PLAYERS, humans, GetTemplateMaxPlayers(path, size));
}

void CVXUIMultiplayerSettings::MapSizeChosen() {
  CUIComboBox* sizeBox = Combo(*this, SETTINGS_MAP_SIZE);
  CUIComboBox* templates = Combo(*this, SETTINGS_TEMPLATE);
  if (!sizeBox || !templates) return;
  // Ticked for the largest size and cleared for the others, whatever the player had set before.
  Check(*this, SETTINGS_NO_WILDLIFE, sizeBox->GetCurSel() == 2);
  // The template is remembered by its data text, because its position may differ in the list
  // filled for the new size.
  const std::string kept = ComboData(templates, templates->GetCurSel());
  {
    const TQuietFill quiet;
    FillRandomMapList(*templates, templatePaths, std::max(sizeBox->GetCurSel(), 0), true);
    // A template that the new size does not offer gives way to the first one.
    templates->SetCurSel(std::max(FindComboData(templates, kept, false), 0), 0);
  }
  TemplateChosen();
}

void CVXUIMultiplayerSettings::SizeFilterChosen() {
  CUIComboBox* filter = Combo(*this, SETTINGS_SIZE_FILTER);
  CUISList* list = ScenarioList(*this);
  if (!filter || !list) return;
  // Read before the list is filled again, since the selection goes with the old items.
  const std::string kept = ListData(list, list->GetFirstSelected());
  const i32 index = std::clamp(filter->GetCurSel(), 0, SIZE_FILTER_ALL);
  {
    const TQuietFill quiet;
    FillScenarioList(*list, GAME_KIND_SINGLE, SIZE_FILTER_WIDTHS[index]);
  }
  // An empty list leaves no map to accept. With maps in it, the selection below leads to
  // ScenarioChosen, whose counts may disable the button again.
  Enable(FindChild(SETTINGS_ACCEPT), list->GetCount() > 0);
  i32 pick = 0;
  for (i32 i = 0; i < list->GetCount(); ++i) {
    // The former map stays selected if it passes the filter; otherwise the first row is taken.
    if (ListData(list, i) == kept) pick = i;
  }
  if (list->GetCount() > 0) list->SelectOnly(pick, 1, 1);
}

void CVXUIMultiplayerSettings::VictoryChosen() {
  CUIComboBox* victoryBox = Combo(*this, SETTINGS_VICTORY);
  CUIComboBox* limitBox = Combo(*this, SETTINGS_LIMIT);
  if (!victoryBox || !limitBox) return;
  // A limit that also exists under the new condition stays selected; otherwise the first one is
  // taken. It has to be read before the list is replaced.
  const std::string kept = ComboData(limitBox, limitBox->GetCurSel());
  const TQuietFill quiet;
  FillConstIniList(ComboData(victoryBox, victoryBox->GetCurSel()), *limitBox);
  limitBox->SetCurSel(std::max(FindComboData(limitBox, kept, false), 0), 0);
}

// Turns the controls into a setup record and changes the page's slots to fit the chosen map. It
// fails without a page or with a map that cannot be read, and both tests come before the first
// slot is changed, so a failure leaves the page as it was.
bool CVXUIMultiplayerSettings::BuildSetup(TVXGameSetup& r) {
  if (!page) return false;
  CVXUIMultiplayerGame& p = *page;
  const TSettingsTables& t = g_SettingsTables;
  InitSetup(r);
  // Starting from the page's record keeps the fields that have no control here, such as the slot
  // owners.
  r = p.GetActiveSetup();
  r.noFog = Checked(*this, SETTINGS_NO_FOG) ? 1 : 0;
  r.noExploration = Checked(*this, SETTINGS_NO_EXPLORATION) ? 1 : 0;
  r.sharedControl = Checked(*this, SETTINGS_SHARED_CONTROL) ? 1 : 0;
  r.sharedSupport = Checked(*this, SETTINGS_SHARED_SUPPORT) ? 1 : 0;
  r.noBonus = Checked(*this, SETTINGS_NO_BONUS) ? 1 : 0;
  CUIComboBox* type = Combo(*this, SETTINGS_GAME_TYPE);
  r.randomMap = type && type->GetCurSel() == 0 ? 1 : 0;
  if (CUIComboBox* gold = Combo(*this, SETTINGS_GOLD)) {
    // The text counts and not the selection, as the box also takes typed amounts.
    r.startingGold = ParseStartingGold(TextOf(gold->GetTextField()), t.gold[GOLD_DEFAULT_ITEM]);
  }
  if (CUIComboBox* pop = Combo(*this, SETTINGS_POPULATION)) {
    const i32 i = pop->GetCurSel();
    // Without a selection the value copied from the page stays.
    if (i >= 0 && i < static_cast<i32>(t.population.size())) r.worldPop = t.populationValues[static_cast<size_t>(i)];
  }
  if (CUIComboBox* speed = Combo(*this, SETTINGS_SPEED)) {
    const i32 i = speed->GetCurSel();
    if (i == SPEED_VARIABLE_ITEM) {
      r.gameSpeed = -1;
    } else if (i >= 0 && i < static_cast<i32>(t.speeds.size())) {
      r.gameSpeed = t.speedValues[static_cast<size_t>(i)];
    }
  }
  // SetSlot takes pointers, with null for fields that are not given, so the slot kinds need
  // variables to point at.
  const i32 four = SLOT_UNAVAILABLE;
  const i32 open = SLOT_OPEN;
  // Slots past the map's players: kind 4 when unreadable, else their own.
  auto writeBack = [&](u32 i, const i32* race) {
    TVXSetupSlot s;
    const bool read = p.GetSlot(static_cast<i32>(i), s);
    // A slot held by a human is skipped here; the loop over the map's places further down may move
    // that human.
    if (!read || s.kind != SLOT_HUMAN) p.SetSlot(i, nullptr, read ? &s.kind : &four, nullptr, nullptr, race, nullptr, nullptr);
  };
  if (r.randomMap) {
    CUIComboBox* size = Combo(*this, SETTINGS_MAP_SIZE);
    CUIComboBox* templates = Combo(*this, SETTINGS_TEMPLATE);
    r.mapSize = size ? std::max(size->GetCurSel(), 0) : 1;
    const std::string path = ComboData(templates, templates ? templates->GetCurSel() : -1);
    (void)SetSetupText(r.map, sizeof r.map, path);
    // Limited to the slots a record has, since r.players bounds the loops below.
    r.players = static_cast<u16>(std::clamp(GetTemplateMaxPlayers(path, r.mapSize), 0, static_cast<i32>(SETUP_SLOTS)));
    for (u32 i = 0; i < SETUP_SLOTS; ++i) {
      if (i < r.players) {
        r.mapCtrl[i] = SETUP_CONTROL_ANY;
        TVXSetupSlot s;
        // Just unreadable and unavailable slots are opened, so humans and computers already seated
        // within the template's places stay.
        if (!p.GetSlot(static_cast<i32>(i), s) || s.kind == SLOT_UNAVAILABLE) {
          p.SetSlot(i, nullptr, &open, nullptr, nullptr, nullptr, nullptr, nullptr);
        }
      } else {
        r.mapCtrl[i] = SETUP_CONTROL_COMPUTER;
        writeBack(i, nullptr);
      }
    }
  } else {
    CUISList* list = ScenarioList(*this);
    const std::string map = ListData(list, list ? list->GetFirstSelected() : -1);
    std::unique_ptr<TVXBasicGameSettings> g;
    TVXMapDescr d;
    if (map.empty() || CreateGameSettings(map.c_str(), g, GAME_KIND_SINGLE, &d) || !g) return false;
    (void)SetSetupText(r.map, sizeof r.map, map);
    // The width in map units, not an index as for random maps.
    r.mapSize = d.sizeX;
    for (u32 i = 0; i < SETUP_SLOTS; ++i) r.mapRace[i] = static_cast<u8>(std::clamp(g->playerdata[i].race, 0, 5));
    u32 n = 0;
    // The players a human may take are packed into the first slots: if 0, 2 and 5 qualify, their
    // controls go to slots 0, 1 and 2, and r.players becomes 3.
    for (u32 k = 0; k < SETUP_SLOTS; ++k) {
      const i32 control = g->playerdata[k].control;
      if (control != ctrHuman && control != ctrBoth) continue;
      TVXSetupSlot s;
      if (!p.GetSlot(static_cast<i32>(n), s) || s.kind == SLOT_UNAVAILABLE) {
        p.SetSlot(n, nullptr, &open, nullptr, nullptr, nullptr, nullptr, nullptr);
      }
      const i32 race = r.mapRace[n];
      p.SetSlot(n, nullptr, nullptr, nullptr, nullptr, &race, nullptr, nullptr);
      r.mapCtrl[n] = static_cast<u8>(control);
      ++n;
    }
    r.players = static_cast<u16>(n);
    for (u32 i = n; i < SETUP_SLOTS; ++i) {
      r.mapCtrl[i] = SETUP_CONTROL_COMPUTER;
      const i32 race = r.mapRace[i];
      writeBack(i, &race);
    }
  }
  // The reverse of ShowSetup: items 0 to 2 become 1 to 3, and no selection gives 1.
  if (CUIComboBox* season = Combo(*this, SETTINGS_SEASON)) r.season = std::max(season->GetCurSel(), 0) + 1;
  CUIComboBox* victoryBox = Combo(*this, SETTINGS_VICTORY);
  // A disabled box stands for the map's own condition, the state that ShowSetup and ScenarioChosen
  // give it.
  const bool noVictory = !victoryBox || victoryBox->GetCurSel() < 0 || victoryBox->HasStyle(UIS_DISABLED);
  (void)SetSetupText(r.victory, sizeof r.victory, noVictory ? std::string(MAP_DEFAULT) : ComboData(victoryBox, victoryBox->GetCurSel()));
  CUIComboBox* limitBox = Combo(*this, SETTINGS_LIMIT);
  (void)SetSetupText(r.limit, sizeof r.limit, limitBox ? ComboData(limitBox, limitBox->GetCurSel()) : std::string());
  CWin32App* app = g_GameShell->OSApp();
  r.seed = static_cast<u32>((app ? app->GetTime() : 0) * 0x12345678u);
  r.key = SETUP_VERSION_WORD;
  // The map's places: computers where the map has none, humans moved off
  // places that are not theirs.
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    TVXSetupSlot s;
    if (!p.GetSlot(static_cast<i32>(i), s)) continue;
    // A computer keeps its slot while the control is 1 or 2 and the slot lies below r.players;
    // otherwise the slot is opened.
    if (s.kind == SLOT_COMPUTER && ((r.mapCtrl[i] != 1 && r.mapCtrl[i] != 2) || i >= r.players)) {
      p.SetSlot(i, nullptr, &open, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else if (s.kind == SLOT_HUMAN && r.mapCtrl[i] != 0 && r.mapCtrl[i] != 2) {
      for (u32 j = 0; j < SETUP_SLOTS; ++j) {
        TVXSetupSlot other;
        const bool read = p.GetSlot(static_cast<i32>(j), other);
        // Looks for the first slot with control 0 or 2 that no human holds. That slot is opened
        // and the two owners change places. If there is none, the human stays where it is.
        if ((read && other.kind == SLOT_HUMAN) || (r.mapCtrl[j] != 0 && r.mapCtrl[j] != 2)) continue;
        p.SetSlot(j, nullptr, &open, nullptr, nullptr, nullptr, nullptr, nullptr);
        std::swap(r.owner[i], r.owner[j]);
        // The page reads its slots through the owners of the record it shows.
        std::swap(p.GetActiveSetup().owner[i], p.GetActiveSetup().owner[j]);
        break;
      }
    }
  }
  // Drawn again once, after all slots and owners have settled.
  p.RefreshAllSlots();
  u32 features = 0;
  for (u32 bit = 0; bit < 8; ++bit) {
    if (Checked(*this, FEATURE_BUTTONS[bit])) features |= 0x2u << bit;
  }
  // 0x200 has no button of its own, as the buttons end at 0x100, so it is derived from 0x10 each
  // time.
  if (features & 0x10) features |= 0x200;
  r.disabledFeatures = features;
  return true;
}

void CVXUIMultiplayerSettings::Finish() {
  // Hidden first, so that what it covered is painted again: the page shown
  // below it while it still stood would keep the dialog's picture.
  ModifyStyle(0, WS_VISIBLE, 1);
  // The page is null once ForgetPage has been called; the dialog then just closes.
  if (page) {
    page->ModifyStyle(WS_VISIBLE, 0, 1);
    if (!page->IsNetworkGame() && GetDesktop()) GetDesktop()->SetFocus(page);
  }
  (void)Close(0);
}

void CVXUIMultiplayerSettings::Accept() {
  TVXGameSetup record;
  // If no record can be built, the dialog still closes and the page keeps its setup.
  if (page && BuildSetup(record)) page->SetSetup(record);
  Finish();
}

// BuildSetup has not run at this point, so neither the page's record nor its slots have changed.
void CVXUIMultiplayerSettings::Cancel() { Finish(); }

i32 CVXUIMultiplayerSettings::OnMessage(TMessage* msg) {
  if (msg->id == UIM_SETTINGS_READY) {
    // The page is hidden now and not in Open, so it stays visible until the dialog has been set
    // up.
    if (page) page->ModifyStyle(0, WS_VISIBLE, 1);
    // From here on a selection counts as the player's choice. Before that, selection messages from
    // filling the dialog must not replace the shown record with a map's defaults.
    ready = 1;
    if (GetParent()) GetParent()->BringChildToFront(this, 1);
    if (page && !page->IsNetworkGame() && GetDesktop()) GetDesktop()->SetFocus(this);
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    switch (static_cast<u32>(msg->param1)) {
      case SETTINGS_ACCEPT:
        Accept();
        return 0;
      case SETTINGS_CANCEL:
        Cancel();
        return 0;
      case SETTINGS_CLEAR_FEATURES:
        // Changes the buttons alone; the setup follows when the dialog is accepted.
        for (u32 id : FEATURE_BUTTONS) Check(*this, id, false);
        return 0;
      default:
        break;
    }
  }
  // Child messages are told apart by the sender's address, and a control missing from the template
  // matches none.
  auto from = [&](u32 id) {
    CWindow* c = FindChild(id);
    return c && msg->sender == WindowAddress(c);
  };
  if (msg->id == UIM_COMBO_SELCHANGE) {
    if (from(SETTINGS_GAME_TYPE)) {
      ShowPage();
      // Each game type has its own player counts, so the newly shown page works them out again.
      // False keeps the options the player has set.
      if (CUIComboBox* type = Combo(*this, SETTINGS_GAME_TYPE); type && type->GetCurSel() == 1) ScenarioChosen(false);
      if (CUIComboBox* type = Combo(*this, SETTINGS_GAME_TYPE); type && type->GetCurSel() == 0) TemplateChosen();
    } else if (from(SETTINGS_VICTORY)) {
      VictoryChosen();
    } else if (from(SETTINGS_MAP_SIZE)) {
      // Before the dialog is ready this would overwrite the wildlife button and the template that
      // ShowSetup took from the record.
      if (ready) MapSizeChosen();
    } else if (from(SETTINGS_TEMPLATE)) {
      TemplateChosen();
    } else if (from(SETTINGS_SIZE_FILTER)) {
      SizeFilterChosen();
    }
  } else if (from(SETTINGS_SCENARIOS)) {
    if (msg->id == UIM_LIST_SELECT) {
      // The map's own options are shown when the player picks it on the scenario page, and not
      // while the dialog is still being filled.
      ScenarioChosen(ready && GetCurrentPage() == 2);
    } else if (msg->id == UIM_LIST_DBLCLICK) {
      CWindow* accept = FindChild(SETTINGS_ACCEPT);
      // A double click accepts just when the button would, so a map with too few places cannot get
      // through this way.
      if (accept && !accept->HasStyle(UIS_DISABLED)) {
        Accept();
        return 0;
      }
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

void OpenMultiplayerSettings(CVXUIMultiplayerGame* page) {
  if (g_MultiplayerSettings || !page || !page->GetParent()) return;
  // The dialog becomes a child of the page's parent and not of the page, because the page is
  // hidden while the dialog is open.
  auto* dialog = MakeWindow<CVXUIMultiplayerSettings>(page->GetParent(), page);
  (void)dialog->LoadFromIni(MP_SETTINGS_INI, nullptr, nullptr, GameControlTypes);
  dialog->Open();
  TWinRect r;
  page->GetRect(&r);
  // Given the page's rectangle, so that it takes exactly the page's place.
  dialog->SetRect(r, 1, 1);
}

// The dialog keeps a plain pointer to its page, so a page that goes away first has to call this. A
// dialog that belongs to another page is left alone.
void ForgetSettingsPage(CVXUIMultiplayerGame* page) {
  if (g_MultiplayerSettings && g_MultiplayerSettings->GetPage() == page) g_MultiplayerSettings->ForgetPage();
}

/*
 * Runs the random map dialog, from filling its combos to replacing the edited map with a generated
 * one. ShowRandomMapDlg creates the single dialog on first use and shows it modal. Choices come
 * back through OnMessage: the size decides the templates offered, size and template the player
 * limit, the player count the slots shown, and a slot's people its team box. BuildSettings turns
 * the controls' state into the generator's settings, and Generate applies the result to
 * g_EditGame. Finish only hides the dialog; DestroyRandomMapDlg deletes it.
 */
#include "editor/RandomMapDialog.h"

#include <algorithm>
#include <memory>

#include "editor/CVXEditGame.h"
#include "editor/EditorDialogs.h"
#include "game/frontend/GameSetupLists.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/services/CVXPlayer.h"
#include "game/sound/CVXCursorSet.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"

namespace {

// The one dialog, made on first use and kept until the editor's interface goes.
CRandomMapDlg* g_RandomMapDlg = nullptr;

// A text's position is its combo index, so the order must agree with the RMPEOPLE_ values, and
// BuildSettings takes the race as index minus one.
constexpr const char* PEOPLE_TEXTS[] = {"Disabled", "Gaul", "Rome", "Carthage", "Iberia", "Random"};
constexpr const char* TEAM_TEXTS[] = {"None", "Team 1", "Team 2", "Team 3", "Team 4"};
constexpr const char* SEASON_TEXTS[] = {"Spring", "Autumn", "Winter"};
constexpr const char* SIZE_TEXTS[] = {"Small", "Normal", "Huge"};
// Parallel to SIZE_TEXTS: index 1, "Normal", gives 16384.
constexpr i32 MAP_SIZES[] = {8192, 16384, 32768};
constexpr const char* PLAYER_COUNT_TEXTS[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
constexpr char CONFIRM_QUESTION[] =
    "Do you really want to lose your current map and replace it with a randomly generated one";
constexpr char FAILED_MESSAGE[] = "Random map generation failed - bad map template";
constexpr char NO_PLAYERS_MESSAGE[] = "A random map needs at least one player.";
constexpr i32 EDITOR_PLAYER_CONTROL = 2;
constexpr i32 UNUSED_PLAYER_CONTROL = 4;
constexpr i32 UNUSED_PLAYER_RACE = 4;

CUIComboBox* Combo(CUIDialog& dialog, u32 id) {
  return static_cast<CUIComboBox*>(dialog.GetControl(id, CUIComboBox::CLASS_ID));
}

// Empties the combo's list and adds texts (which must outlive the list's items).
void FillCombo(CUIComboBox& combo, const std::vector<std::string>& texts) {
  if (CUISList* list = combo.GetList(); list && list->GetCount() > 0) (void)list->RemoveItems(0, list->GetCount(), 1);
  for (u32 i = 0; i < texts.size(); ++i) (void)combo.AddItem(texts[i].c_str(), i);
}

// The texts of a table, translated.
template <std::size_t N>
std::vector<std::string> TableTexts(const char* const (&table)[N]) {
  std::vector<std::string> out;
  for (const char* text : table) out.emplace_back(TranslateText(text, nullptr));
  return out;
}

}  // namespace

CRandomMapDlg::CRandomMapDlg() : CUIIniDialog(g_Desktop) {}

CRandomMapDlg::~CRandomMapDlg() {
  if (g_RandomMapDlg == this) g_RandomMapDlg = nullptr;
}

TErrorId CRandomMapDlg::Load() {
  const TErrorId err = LoadFromIni(RANDOM_MAP_DIALOG_INI, nullptr, nullptr, g_GameControlTypes);
  // Runs even after a load error; controls that are missing are passed over, and the error still
  // reaches the caller.
  Init();
  return err;
}

// The size is selected before FillTemplates, which asks for the templates of that size, and the
// templates are listed before OnTemplateOrSizeChanged, which takes the player limit from the
// selected one. The texts are kept in members because the combo items need them for as long as
// they are listed.
void CRandomMapDlg::Init() {
  peopleTexts = TableTexts(PEOPLE_TEXTS);
  teamTexts = TableTexts(TEAM_TEXTS);
  seasonTexts = TableTexts(SEASON_TEXTS);
  sizeTexts = TableTexts(SIZE_TEXTS);
  playerCountTexts.assign(std::begin(PLAYER_COUNT_TEXTS), std::end(PLAYER_COUNT_TEXTS));
  if (CUIComboBox* size = Combo(*this, RMDLG_SIZE)) {
    FillCombo(*size, sizeTexts);
    size->SetCurSel(RMSIZE_NORMAL, 0);
  }
  if (CUIComboBox* season = Combo(*this, RMDLG_SEASON)) {
    FillCombo(*season, seasonTexts);
    season->SetCurSel(0, 0);
  }
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    if (CUIComboBox* people = Combo(*this, RMDLG_PEOPLE_FIRST + slot)) {
      FillCombo(*people, peopleTexts);
      people->SetCurSel(RMPEOPLE_RANDOM, 0);
    }
    if (CUIComboBox* team = Combo(*this, RMDLG_TEAM_FIRST + slot)) {
      FillCombo(*team, teamTexts);
      team->SetCurSel(0, 0);
    }
  }
  FillTemplates();
  for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) {
    if (auto* box = ObjectCast<CUIButton>(FindChild(RMDLG_SWITCH_FIRST + i))) box->SetCheck(1, 1);
  }
  OnTemplateOrSizeChanged();
  // Two players to begin with.
  SetComboSelection(RMDLG_PLAYERS, 1, true);
}

void CRandomMapDlg::FillTemplates() {
  CUIComboBox* combo = Combo(*this, RMDLG_TEMPLATE);
  // Read before templatePaths is rebuilt, since the combo's index only has a meaning against the
  // old list.
  const std::string former = SelectedTemplate();
  i32 select = 0;
  const std::vector<TSetupListItem> items = RandomMapItems(ComboSelection(RMDLG_SIZE), false, select);
  templateNames.clear();
  templatePaths.clear();
  for (const TSetupListItem& item : items) {
    templateNames.push_back(item.display);
    templatePaths.push_back(item.data);
  }
  // The template chosen before stays chosen when the size offers it.
  const auto kept = std::find(templatePaths.begin(), templatePaths.end(), former);
  if (kept != templatePaths.end()) select = static_cast<i32>(kept - templatePaths.begin());
  if (!combo) return;
  FillCombo(*combo, templateNames);
  // Selected without a notification, so callers must run OnTemplateOrSizeChanged themselves
  // afterwards. An empty list selects nothing.
  combo->SetCurSel(templatePaths.empty() ? -1 : select, 0);
}

std::string CRandomMapDlg::SelectedTemplate() {
  const i32 index = ComboSelection(RMDLG_TEMPLATE);
  // A missing combo or an empty selection arrives as -1 and gives an empty path.
  if (index < 0 || index >= static_cast<i32>(templatePaths.size())) return std::string();
  return templatePaths[static_cast<std::size_t>(index)];
}

i32 CRandomMapDlg::ComboSelection(u32 id) {
  CUIComboBox* combo = Combo(*this, id);
  return combo ? combo->GetCurSel() : -1;
}

void CRandomMapDlg::SetComboSelection(u32 id, i32 index, bool notify) {
  if (CUIComboBox* combo = Combo(*this, id)) combo->SetCurSel(index, notify ? 1 : 0);
}

void CRandomMapDlg::ShowControl(u32 id, bool show) {
  CWindow* control = FindChild(id);
  if (!control) return;
  // The top byte of a control's id is its page: 0x02000010 is on page 2. Page 0 is handled like
  // the page now shown.
  const u32 page = id >> 24;
  if (page != 0 && page != GetCurrentPage()) {
    // On a page not shown now: it shows with its page, or stays hidden then.
    control->ModifyStyle(show ? INIDLG_PAGE_HIDDEN : 0, WS_VISIBLE | (show ? 0 : INIDLG_PAGE_HIDDEN), 0);
    return;
  }
  control->ModifyStyle(show ? WS_VISIBLE : 0, show ? 0 : WS_VISIBLE, 1);
}

bool CRandomMapDlg::ControlShown(u32 id) {
  const CWindow* control = FindChild(id);
  // A control waiting on another page counts as shown. Testing WS_VISIBLE alone would make
  // OnPeopleChanged hide the team boxes whenever their page is not in front.
  return control && (control->HasStyle(WS_VISIBLE) || control->HasStyle(INIDLG_PAGE_HIDDEN));
}

void CRandomMapDlg::OnTemplateOrSizeChanged() {
  const i32 size = ComboSelection(RMDLG_SIZE);
  // The clamp keeps the slice of PLAYER_COUNT_TEXTS below within the table, as long as
  // RANDOM_MAP_SLOTS is not above its eight entries.
  const i32 limit = std::clamp(GetTemplateMaxPlayers(SelectedTemplate(), size), 0, static_cast<i32>(RANDOM_MAP_SLOTS));
  if (CUIComboBox* players = Combo(*this, RMDLG_PLAYERS)) {
    const i32 former = players->GetCurSel();
    playerCountTexts.assign(std::begin(PLAYER_COUNT_TEXTS), std::begin(PLAYER_COUNT_TEXTS) + limit);
    FillCombo(*players, playerCountTexts);
    // Indexes are one less than the player count. With six players chosen (5) and a new limit of
    // 4, min(5, 3) keeps 3, which is four players.
    const i32 keep = former < 0 ? 0 : std::min(former, limit - 1);
    // Notifies even if the index is unchanged, so that the slots are brought in line through
    // OnPlayersChanged.
    players->SetCurSel(limit > 0 ? keep : -1, 1);
  }
  auto* strongholds = ObjectCast<CUIButton>(FindChild(RMDLG_STRONGHOLDS));
  CWindow* label = FindChild(RMDLG_STRONGHOLDS_LABEL);
  const bool huge = size == RMSIZE_HUGE;
  if (strongholds) {
    if (huge) {
      strongholds->ModifyStyle(0, UIS_DISABLED, 1);
      strongholds->SetCheck(strongholdsRemembered ? 1 : 0, 1);
    } else if (!strongholds->HasStyle(UIS_DISABLED)) {
      // The tick is noted only on the step from enabled to disabled. Going on from Normal to Small
      // finds the box disabled already, and noting it again would overwrite the remembered tick
      // with the cleared one.
      strongholdsRemembered = strongholds->GetCheck() == 1;
      strongholds->SetCheck(0, 1);
      strongholds->ModifyStyle(UIS_DISABLED, 0, 1);
    } else {
      strongholds->SetCheck(0, 1);
    }
  }
  if (label) label->ModifyStyle(huge ? 0 : UIS_DISABLED, huge ? UIS_DISABLED : 0, 1);
}

void CRandomMapDlg::OnPlayersChanged() {
  // Holds an index, so slots 0 to last are used; with no selection it is -1 and every slot is
  // unused.
  const i32 last = ComboSelection(RMDLG_PLAYERS);
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    const bool used = static_cast<i32>(slot) <= last;
    if (used) {
      // Only a disabled slot is set to random; a people chosen earlier stays when the player count
      // changes.
      if (ComboSelection(RMDLG_PEOPLE_FIRST + slot) == RMPEOPLE_DISABLED) {
        SetComboSelection(RMDLG_PEOPLE_FIRST + slot, RMPEOPLE_RANDOM, false);
      }
    } else {
      SetComboSelection(RMDLG_PEOPLE_FIRST + slot, RMPEOPLE_DISABLED, false);
    }
    ShowControl(RMDLG_PEOPLE_FIRST + slot, used);
    ShowControl(RMDLG_LABEL_FIRST + slot, used);
    // Called last and directly: it reads the selection and visibility set just above, and those
    // selections were made without a notification.
    OnPeopleChanged(slot);
  }
}

void CRandomMapDlg::OnPeopleChanged(u32 slot) {
  ShowControl(RMDLG_TEAM_FIRST + slot,
              ControlShown(RMDLG_PEOPLE_FIRST + slot) && ComboSelection(RMDLG_PEOPLE_FIRST + slot) != RMPEOPLE_DISABLED);
}

TVXRandomMapSettings CRandomMapDlg::BuildSettings() {
  TVXRandomMapSettings settings;
  const i32 size = ComboSelection(RMDLG_SIZE);
  settings.mapsize = size >= 0 && size < 3 ? MAP_SIZES[size] : 0;
  settings.randommapXML = SelectedTemplate();
  for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) {
    auto* box = ObjectCast<CUIButton>(FindChild(RMDLG_SWITCH_FIRST + i));
    // The switch is the reverse of the tick: a ticked box writes 0, an unticked or missing one
    // writes 1.
    settings.FeatureSwitch(i) = box && box->GetCheck() == 1 ? 0 : 1;
  }
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    // A missing combo or selection (-1) becomes 0, the "Disabled" entry. For a used slot the race
    // is the index minus one, so "Rome" at 2 gives race 1.
    const i32 people = std::max(ComboSelection(RMDLG_PEOPLE_FIRST + slot), 0);
    const bool used = people != RMPEOPLE_DISABLED;
    settings.race[slot] = used ? static_cast<u8>(people - 1) : RANDOM_MAP_UNUSED_SLOT;
    settings.teams[slot] = used ? static_cast<u8>(std::max(ComboSelection(RMDLG_TEAM_FIRST + slot), 0))
                                : RANDOM_MAP_UNUSED_SLOT;
  }
  return settings;
}

void CRandomMapDlg::Generate() {
  TVXRandomMapSettings settings = BuildSettings();
  // Nothing to generate for: said before the map is touched.
  if (settings.CountPlayers() == 0) {
    ShowEditorMessage(NO_PLAYERS_MESSAGE);
    return;
  }
  if (!AskYesNo(CONFIRM_QUESTION)) return;
  (void)SetCursorByName("wait");
  CVXEditGame* game = g_EditGame;
  std::string where;
  // Without an edited game this is ERR_UNKNOWN, so past the error test below game is not null. On
  // failure the dialog stays open for another try.
  const TErrorId err = game ? game->ReplaceMapByGenerated(settings, nullptr, where) : ERR_UNKNOWN;
  if (err) {
    (void)SetCursorByName("default");
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Random map not made: %s %s", err, where.c_str());
    // The edited map and its unsaved changes stay as they were.
    ShowEditorMessage(FAILED_MESSAGE);
    return;
  }
  const i32 season = ComboSelection(RMDLG_SEASON);
  // The combo counts from 0 and SetSeason is given values from 1: "Autumn" at 1 becomes 2, and no
  // selection becomes 1. The map is already replaced here, so an error is only logged.
  if (TErrorId seasonErr = game->SetSeason(std::max(season, 0) + 1)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Season not set: %s", seasonErr);
  }
  for (u32 slot = 0; slot < RANDOM_MAP_SLOTS; ++slot) {
    TVXPlayerData* data = game->GetPlayerData(static_cast<i32>(slot));
    if (!data) continue;
    // The team entry marks the slot as used, since BuildSettings writes the unused value to race
    // and teams together. Unused slots get fixed race and control values instead of that marker.
    const bool used = settings.teams[slot] != RANDOM_MAP_UNUSED_SLOT;
    data->race = used ? settings.race[slot] : UNUSED_PLAYER_RACE;
    data->control = used ? EDITOR_PLAYER_CONTROL : UNUSED_PLAYER_CONTROL;
    // Each player starts at its stronghold, as the generation placed it.
    if (const CVXPlayer* player = game->GetPlayer(slot); player && used) {
      data->startx = player->startX;
      data->starty = player->startY;
    }
  }
  SetEditorModified();
  (void)SetCursorByName("default");
  Finish();
}

// Undoes what ShowRandomMapDlg set: the desktop's modal window, DLG_MODAL and WS_VISIBLE. The
// object stays in g_RandomMapDlg for the next showing.
void CRandomMapDlg::Finish() {
  if (desktop) desktop->SetModal(nullptr);
  ModifyStyle(0, DLG_MODAL | WS_VISIBLE, 1);
  Invalidate(nullptr, 1);
}

i32 CRandomMapDlg::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    const auto id = static_cast<u32>(msg->param1);
    if (id == RMDLG_GENERATE) {
      Generate();
      return 1;
    }
    if (id == RMDLG_CLOSE) {
      Finish();
      return 1;
    }
  } else if (msg->id == UIM_COMBO_SELCHANGE) {
    auto* sender = reinterpret_cast<CWindow*>(msg->sender);
    const u32 id = sender ? sender->GetId() : 0;
    if (id == RMDLG_SIZE) {
      // The list for the new size has to be in place first, because the player limit is worked out
      // from the template selected in it.
      FillTemplates();
      OnTemplateOrSizeChanged();
    } else if (id == RMDLG_TEMPLATE) {
      OnTemplateOrSizeChanged();
    } else if (id == RMDLG_PLAYERS) {
      OnPlayersChanged();
    } else if (id >= RMDLG_PEOPLE_FIRST && id < RMDLG_PEOPLE_FIRST + RANDOM_MAP_SLOTS) {
      OnPeopleChanged(id - RMDLG_PEOPLE_FIRST);
    }
  }
  // Selection changes also go on to the base class, unlike the two commands above, which end here
  // with 1.
  return CUIIniDialog::OnMessage(msg);
}

void ShowRandomMapDlg() {
  if (!g_Desktop) return;
  if (!g_RandomMapDlg) {
    auto dialog = std::unique_ptr<CRandomMapDlg>(MakeWindow<CRandomMapDlg>());
    // A load error is only logged, and the dialog is kept and shown all the same, so the load is
    // not tried again on the next call.
    if (TErrorId err = dialog->Load()) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n %s: %s", RANDOM_MAP_DIALOG_INI, err);
    }
    g_RandomMapDlg = dialog.release();
  }
  CRandomMapDlg* dialog = g_RandomMapDlg;
  // Set on every showing, because Finish takes the style away.
  dialog->ModifyStyle(DLG_MODAL, 0, 0);
  dialog->Open();
  // Centred on the desktop.
  TWinRect screen;
  g_Desktop->GetRect(&screen);
  TWinRect r;
  dialog->GetRect(&r);
  // The distance between the two midpoints: on a desktop from 0 to 1024, a dialog from 0 to 400
  // moves by 512 - 200 = 312. Both edges move by the same amount, so the size stays.
  const i32 dx = (screen.left + screen.right) / 2 - (r.left + r.right) / 2;
  const i32 dy = (screen.top + screen.bottom) / 2 - (r.top + r.bottom) / 2;
  dialog->SetRect(TWinRect{static_cast<i16>(r.left + dx), static_cast<i16>(r.top + dy), static_cast<i16>(r.right + dx),
                           static_cast<i16>(r.bottom + dy)},
                  1, 1);
  dialog->ModifyStyle(WS_VISIBLE, 0, 1);
  g_Desktop->BringChildToFront(dialog, 1);
  g_Desktop->SetModal(dialog);
}

void DestroyRandomMapDlg() {
  CRandomMapDlg* dialog = g_RandomMapDlg;
  // Cleared before the delete, so GetRandomMapDlg does not return a dialog that is being
  // destroyed. Calling this without a dialog does nothing.
  g_RandomMapDlg = nullptr;
  delete dialog;
}

CRandomMapDlg* GetRandomMapDlg() { return g_RandomMapDlg; }

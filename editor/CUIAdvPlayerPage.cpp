/*
 * Edits one player slot of the edited game: colour, name, people, control, computer profile and
 * start point. Open fills the boxes, and Refresh brings the slot's data into the controls and into
 * the members for colour and start point. Changes stay there until Apply writes them to the slot's
 * data and copies that to the player record. The free functions translate between box rows and
 * stored values, so both directions have to be changed together.
 */
#include "editor/CUIAdvPlayerPage.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/Colours.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIProfiles.h"
#include "game/frontend/SetupServices.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr u32 AI_ENTRIES_PER_PROFILE = std::size(AI_DIFFICULTIES);
constexpr u32 ADVENTURE_HIDDEN[] = {PLAYER_PEOPLE, PLAYER_CONTROL_BOX, PLAYER_START_FROM_VIEW, PLAYER_VIEW_START,
                                    PLAYER_START_TEXT};

// "BUILDER" as the translation key "Builder".
std::string ProfileKey(const std::string& name) {
  std::string key = name;
  // Starts at 1 to keep the first letter; an empty name skips the loop. Only A to Z are changed,
  // whatever the locale.
  for (size_t i = 1; i < key.size(); ++i) key[i] = static_cast<char>(key[i] >= 'A' && key[i] <= 'Z' ? key[i] - 'A' + 'a' : key[i]);
  return key;
}

std::string AIEntryText(const char* profile, const char* difficulty) {
  char buffer[AI_ENTRY_TEXT_LIMIT + 1] = {};
  if (g_GameTranslationTable) {
    (void)g_GameTranslationTable->Format(buffer, sizeof buffer, "%s1(%s2)", profile, difficulty);
  } else {
    // Gives a text such as "Builder(Easy)"; one too long for the buffer is cut and still ends in a
    // zero.
    std::snprintf(buffer, sizeof buffer, "%s(%s)", profile, difficulty);
  }
  return buffer;
}

void ShowControl(CWindow* control, bool shown) {
  if (control) control->ModifyStyle(shown ? WS_VISIBLE : 0, shown ? 0 : WS_VISIBLE, 1);
}

void EnableBox(CWindow* control, bool enabled) {
  // The style here is the disabling one, so the set and clear arguments are the reverse of those
  // in ShowControl.
  if (control) control->ModifyStyle(enabled ? 0 : UIS_DISABLED, enabled ? UIS_DISABLED : 0, 1);
}

}  // namespace

// --- The page's model ------------------------------------------------------------

std::vector<TAIBoxEntry> MakeAIBoxEntries(const std::vector<std::string>& profiles) {
  std::vector<TAIBoxEntry> entries;
  for (u32 index = 0; index < profiles.size(); ++index) {
    // The index counts skipped profiles too, so an entry keeps its place in the full list: if the
    // second of three is unusable, the third one's entries still carry 2.
    if (!IsUsableAIProfile(profiles[index])) continue;
    // Checked for the whole group, so a profile enters the box with all its difficulties or not at
    // all.
    if (entries.size() + AI_ENTRIES_PER_PROFILE > AI_BOX_LIMIT) break;
    const std::string key = ProfileKey(profiles[index]);
    const std::string name = TranslateText(key.c_str(), "AIProfile");
    for (u32 level = 0; level < AI_ENTRIES_PER_PROFILE; ++level) {
      entries.push_back({AIEntryText(name.c_str(), TranslateText(AI_DIFFICULTIES[level], "ai")), index,
                         static_cast<i32>(level)});
    }
  }
  return entries;
}

i32 FindAIBoxEntry(const std::vector<TAIBoxEntry>& entries, const std::vector<std::string>& profiles,
                   const std::string& profile, i32 difficulty) {
  if (entries.empty()) return -1;
  const auto named = std::find(profiles.begin(), profiles.end(), profile);
  // A profile the box lacks shows the first profile.
  u32 wanted = entries.front().profile;
  if (named != profiles.end()) {
    const u32 index = static_cast<u32>(named - profiles.begin());
    // A known profile may still be missing from the box, because it was unusable or came after the
    // limit.
    if (std::any_of(entries.begin(), entries.end(), [&](const TAIBoxEntry& e) { return e.profile == index; })) {
      wanted = index;
    }
  }
  // A stored difficulty below the first level shows the first, one above the last shows the last.
  const i32 level = std::clamp(difficulty, 0, static_cast<i32>(AI_ENTRIES_PER_PROFILE) - 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].profile == wanted && entries[i].difficulty == level) return static_cast<i32>(i);
  }
  // Entries from MakeAIBoxEntries hold every level of each profile, so the loop finds a match for
  // them; this covers other lists.
  return 0;
}

i32 PeopleEntryOf(i32 race) {
  // A slot with rMutable is shown as rGaul, and applying the page then stores rGaul. Other races
  // outside the range leave the box without a selection.
  if (race == rMutable) return rGaul;
  return race >= rGaul && race <= rIberian ? race : -1;
}

i32 RaceOfPeopleEntry(i32 entry) { return entry >= rRoman && entry <= rIberian ? entry : rGaul; }

i32 ControlOfEntry(i32 entry) {
  // Whatever is not one of these four, such as the -1 of a box without a selection, counts as
  // ctrComputer.
  return entry == ctrHuman || entry == ctrBoth || entry == ctrRescue || entry == ctrDisabled ? entry : ctrComputer;
}

// The box counts levels from 0 and the record from AI_DIFFICULTY_EASY: level 2 stands for
// AI_DIFFICULTY_EASY + 2. RecordDifficultyOf is the inverse.
i32 AIBoxDifficultyOf(i32 recordDifficulty) { return recordDifficulty - static_cast<i32>(AI_DIFFICULTY_EASY); }

i32 RecordDifficultyOf(i32 boxDifficulty) { return boxDifficulty + static_cast<i32>(AI_DIFFICULTY_EASY); }

// Only ctrBoth opens both boxes; ctrRescue, ctrDisabled and no selection close both.
void ControlBoxStates(i32 entry, bool& people, bool& ai) {
  people = entry == ctrHuman || entry == ctrBoth;
  ai = entry == ctrComputer || entry == ctrBoth;
}

std::string CutPlayerName(const std::string& name) {
  if (name.size() <= PLAYER_NAME_LIMIT) return name;
  // The limit counts bytes. name[end] is the first byte cut off; if it continues a character, the
  // cut moves back to that character's first byte. A two-byte character lying across the limit is
  // dropped whole, leaving one byte less than the limit.
  size_t end = PLAYER_NAME_LIMIT;
  // A character's continuation bytes stay with it.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string PlayerDisplayName(i32 index, const std::string& typed) {
  // The slot's name is only shown: Apply stores an empty name as empty.
  return typed.empty() ? PlayerSlotName(index) : CutPlayerName(typed);
}

void RenamePlayerItems(i32 index, const std::string& shownName) {
  // The folders are found by their keys: their shown names are translated.
  const std::string key = PlayerItemKey(index);
  // A player has the same item key in both branches, so both items are renamed together.
  RenameItemByPath(std::string(DIPLOMACY_BRANCH_KEY) + "/" + key, shownName.c_str());
  RenameItemByPath(std::string(PLAYERS_FOLDER_KEY) + "/" + key, shownName.c_str());
}

// --- The folder ------------------------------------------------------------------

void BuildPlayersFolder(CUITreeBrowser& tree) {
  InsertPlayersBranch(tree, tree.GetRoot(), PLAYERS_FOLDER_NAME, PLAYERS_FOLDER_KEY,
                      [](i32 n, CUIAdvBrowseable*) { return new CUIAdvPlayerItem(n); });
}

CUIAdvPlayerItem::CUIAdvPlayerItem(i32 playerIndex)
    : CUIAdvBrowseable(PlayerItemName(playerIndex).c_str(), PLAYER_PAGE, PlayerItemKey(playerIndex).c_str(),
                       BROWSE_NAME_AS_IS),
      player(playerIndex) {}

std::unique_ptr<CUIAdvPropertyPage> CUIAdvPlayerItem::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvPlayerPage>(dialog, this, player);
}

// --- The page --------------------------------------------------------------------

CUIAdvPlayerPage::CUIAdvPlayerPage(CWindow* dialog, CUIAdvBrowseable* owningItem, i32 playerIndex)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), player(playerIndex) {}

CUIComboBox* CUIAdvPlayerPage::Combo(u32 id) {
  return static_cast<CUIComboBox*>(GetControl(id, CUIComboBox::CLASS_ID));
}

TErrorId CUIAdvPlayerPage::FillBoxes() {
  // The boxes show these texts without copies: they are made whole first.
  peoples.clear();
  for (const char* people : PLAYER_PEOPLES) peoples.emplace_back(TranslateText(people, nullptr));
  controls.clear();
  for (const char* control : PLAYER_CONTROLS) controls.emplace_back(TranslateText(control, nullptr));
  profiles = SetupAIProfileNames();
  aiEntries = MakeAIBoxEntries(profiles);
  const auto fill = [this](u32 id, const auto& texts, auto textOf, i32 selected) -> TErrorId {
    CUIComboBox* box = Combo(id);
    // A page without this box is no error; the other boxes are still filled.
    if (!box) return nullptr;
    if (CUISList* list = box->GetList()) (void)list->RemoveItems(0, list->GetCount(), 1);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (TErrorId err = box->AddItem(textOf(texts[i]), static_cast<u32>(i))) return err;
    }
    box->SetCurSel(texts.empty() ? -1 : selected, 0);
    return nullptr;
  };
  const auto plain = [](const std::string& text) { return text.c_str(); };
  // Enum values serve as row numbers here and in Refresh, so PLAYER_PEOPLES and PLAYER_CONTROLS
  // must keep the order of their enums.
  if (TErrorId err = fill(PLAYER_PEOPLE, peoples, plain, rRoman)) return err;
  if (TErrorId err = fill(PLAYER_CONTROL_BOX, controls, plain, ctrComputer)) return err;
  return fill(PLAYER_AI, aiEntries, [](const TAIBoxEntry& entry) { return entry.text.c_str(); }, 0);
}

void CUIAdvPlayerPage::Open() {
  // Filled before the base class opens the page, since Refresh looks rows up in aiEntries and
  // profiles.
  fillError = FillBoxes();
  // A box that cannot be filled stops the page here, empty.
  if (fillError) {
    ReportApplyError(fillError);
    return;
  }
  CUIAdvPropertyPage::Open();
}

void CUIAdvPlayerPage::ShowColour() {
  if (auto* swatch = ObjectCast<CUIBkgnd>(FindChild(PLAYER_COLOUR))) {
    const u32 fill = ColourFrom555(colour);
    swatch->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    swatch->Invalidate(nullptr, 1);
  }
}

void CUIAdvPlayerPage::ShowStart() {
  // Two 32-bit numbers take at most 11 characters each, so with the separator and the final zero
  // 25 bytes are needed.
  char text[32];
  std::snprintf(text, sizeof text, "%d, %d", startX, startY);
  WriteFieldText(PLAYER_START_TEXT, text);
}

void CUIAdvPlayerPage::Refresh() {
  const TVXPlayerData* data = g_EditGame ? g_EditGame->GetPlayerData(player) : nullptr;
  if (data) {
    // Keeps the 15 colour bits, five for each channel.
    colour = data->color & 0x7FFF;
    ShowColour();
    WriteFieldText(PLAYER_NAME, data->name);
    if (CUIComboBox* people = Combo(PLAYER_PEOPLE)) people->SetCurSel(PeopleEntryOf(data->race), 0);
    if (CUIComboBox* control = Combo(PLAYER_CONTROL_BOX)) {
      // A value outside the range shows no selection, which Apply turns into ctrComputer.
      control->SetCurSel(data->control >= ctrHuman && data->control <= ctrDisabled ? data->control : -1, 0);
    }
    if (CUIComboBox* ai = Combo(PLAYER_AI)) ai->SetCurSel(FindAIBoxEntry(aiEntries, profiles, data->aiscript, AIBoxDifficultyOf(data->difficulty)), 0);
    startX = data->startx;
    startY = data->starty;
    ShowStart();
  }
  // Comes after the selections, because it reads the control box to decide which boxes are
  // enabled.
  SetControlStates();
  CUIAdvPropertyPage::Refresh();
}

void CUIAdvPlayerPage::SetControlStates() {
  if (EditingAdventure()) {
    for (const u32 id : ADVENTURE_HIDDEN) ShowControl(FindChild(id), false);
    // Ids in the range that the page lacks give null, which ShowControl passes over.
    for (u32 id = PLAYER_SCENARIO_LABELS_FIRST; id <= PLAYER_SCENARIO_LABELS_LAST; ++id) ShowControl(FindChild(id), false);
    return;
  }
  CUIComboBox* control = Combo(PLAYER_CONTROL_BOX);
  bool people = false;
  bool ai = false;
  // A missing control box counts as no selection, so both boxes are disabled.
  ControlBoxStates(control ? control->GetCurSel() : -1, people, ai);
  EnableBox(Combo(PLAYER_PEOPLE), people);
  EnableBox(Combo(PLAYER_AI), ai);
}

TErrorId CUIAdvPlayerPage::Apply() {
  (void)CUIAdvPropertyPage::Apply();
  TVXPlayerData* data = g_EditGame ? g_EditGame->GetPlayerData(player) : nullptr;
  CVXPlayer* record = EditedPlayer(player);
  // Both are checked before the first write, so a failure leaves the slot as it was.
  if (!data || !record) return ERR_UNKNOWN;
  data->color = colour;
  std::string name;
  if (ReadFieldText(PLAYER_NAME, name)) data->name = CutPlayerName(name);
  if (CUIComboBox* people = Combo(PLAYER_PEOPLE)) data->race = RaceOfPeopleEntry(people->GetCurSel());
  if (CUIComboBox* control = Combo(PLAYER_CONTROL_BOX)) data->control = ControlOfEntry(control->GetCurSel());
  const CUIComboBox* ai = Combo(PLAYER_AI);
  const i32 chosen = ai ? ai->GetCurSel() : -1;
  // A profile takes several rows, so the row leads to an entry and the entry to the profile's
  // place in the list. Both steps are checked against their list.
  if (chosen >= 0 && static_cast<size_t>(chosen) < aiEntries.size() && aiEntries[chosen].profile < profiles.size()) {
    data->aiscript = profiles[aiEntries[chosen].profile];
    data->difficulty = RecordDifficultyOf(aiEntries[chosen].difficulty);
  } else {
    data->aiscript.clear();
    data->difficulty = 0;
  }
  data->startx = startX;
  data->starty = startY;
  // Runs once all the fields are set. The span starts at slot 0, so the player records have to lie
  // next to each other.
  data->CopyToPlayer(*record, std::span<CVXPlayer>(EditedPlayer(0), PLAYER_SLOT_COUNT));
  RedrawAfterPlayerChange();
  return nullptr;
}

i32 CUIAdvPlayerPage::OnMessage(TMessage* msg) {
  CWindow* sender = nullptr;
  for (CWindow* child = GetFirstChild(); child && !sender; child = child->GetNextSibling()) {
    if (WindowAddress(child) == msg->sender) sender = child;
  }
  // Stays 0 for a message that comes from no direct child.
  const u32 senderId = sender ? sender->GetId() : 0;
  if (msg->id == UIM_TEXT_CHANGED && senderId == PLAYER_NAME) {
    std::string typed;
    (void)ReadFieldText(PLAYER_NAME, typed);
    // Uses the typed text, because the slot's data gets the name only on an apply. An emptied
    // field brings the slot's own name back in the trees.
    RenamePlayerItems(player, PlayerDisplayName(player, typed));
    (void)Changed(PLAYER_ITEMS_TOPIC);
    return 1;
  }
  if (msg->id == UIM_COMBO_SELCHANGE && sender && ObjectCast<CUIComboBox>(sender)) {
    (void)Changed(PLAYER_ITEMS_TOPIC);
    // Reads the box and not the slot's data, which still holds the old control.
    SetControlStates();
    return 1;
  }
  if (msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP)) {
    const u32 id = static_cast<u32>(msg->param1);
    if (id == PLAYER_START_FROM_VIEW) {
      if (g_VisibleManager) {
        const TRect& view = g_VisibleManager->GetViewRect();
        // Added in 64 bits so that two large edges cannot overflow before the halving.
        startX = static_cast<i32>((static_cast<i64>(view.left) + view.right) / 2);
        startY = static_cast<i32>((static_cast<i64>(view.top) + view.bottom) / 2);
        ShowStart();
        (void)Changed(PLAYER_ITEMS_TOPIC);
      }
      return 1;
    }
    if (id == PLAYER_VIEW_START) {
      // Goes to the point held by the page, even one not applied yet.
      if (g_VisibleManager) g_VisibleManager->CenterView(startX, startY);
      return 1;
    }
  }
  return CUIAdvPropertyPage::OnMessage(msg);
}

void CUIAdvPlayerPage::OnMouse(u32 event, const TWinPoint* point) {
  bool right = false;
  if (point && IsColourClick(event, right) && ChildAtPoint(*this, *point, PLAYER_COLOUR, PLAYER_COLOUR)) {
    colourIndex = StepPageColour(colourIndex, right);
    // Kept in the page and shown at once; the slot's data gets it on the next apply.
    colour = PageColour15(colourIndex);
    ShowColour();
    (void)Changed(PLAYER_ITEMS_TOPIC);
  }
  // The base class gets the event as well, even when the click changed the colour.
  CUIAdvPropertyPage::OnMouse(event, point);
}

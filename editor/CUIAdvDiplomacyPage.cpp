/*
 * Lets the user edit what each player grants the others, the alliance flags and the player
 * colours, from one tree item per player. The item makes the page, and ShowDiplomacyOf loads the
 * shown player's relation words into edited and the check boxes. Clicks change those, not the
 * records; Changed queues the topic, and Apply reads the check boxes back into the CVXPlayer
 * records, copies the records into the session's player data and redraws the map. The steps share
 * shown, colourIndex and colourPicked, so pending changes are applied before another player is
 * shown.
 */
#include "editor/CUIAdvDiplomacyPage.h"

#include <algorithm>
#include <cstring>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/Colours.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXPlayer.h"
#include "zovm/gfx/CImage.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIImgButton.h"

namespace {

constexpr u32 DIPLOMACY_LAST_ID = DiplomacyControlId(PLAYER_SLOT_COUNT - 1, DIPLOMACY_ALLIED_BOX);
// Cease fire has to stay first, because Apply stores the boxes in this order: an empty cease fire
// box clears every sharing, and a ticked sharing after it sets its own bit and cease fire again.
// With cease fire last, its empty box would wipe a sharing just stored.
constexpr u32 RELATION_BOXES[] = {DIPLOMACY_CEASE_FIRE, DIPLOMACY_SHARE_VIEW, DIPLOMACY_SHARE_SUPPORT,
                                  DIPLOMACY_SHARE_CONTROL};

// The image button's text in the colour on every frame.
void ColourButtonText(CWindow* control, i32 colour15) {
  auto* button = ObjectCast<CUIImgButton>(control);
  auto* text = button ? ObjectCast<CTextImage>(button->GetImage()) : nullptr;
  if (!text) return;
  const u32 rgb = ColourFrom555(colour15);
  TImageColour colours[IMAGE_FRAME_RECORDS];
  for (TImageColour& colour : colours) {
    // Blue is the lowest byte: 0xFF8000 gives red 255, green 128 and blue 0.
    colour.blue = static_cast<u8>(rgb);
    colour.green = static_cast<u8>(rgb >> 8);
    colour.red = static_cast<u8>(rgb >> 16);
  }
  text->SetText(nullptr, nullptr, IMAGE_FRAME_RECORDS, nullptr, colours);
  control->Invalidate(nullptr, 1);
}

void EnableControl(CWindow* control, bool enabled) {
  if (control) control->ModifyStyle(enabled ? 0 : UIS_DISABLED, enabled ? UIS_DISABLED : 0, 1);
}

// A command counts with or without the passed-up flag; a test for the bare id alone would miss the
// flagged ones.
bool IsCommand(const TMessage& msg) { return msg.id == UIM_COMMAND || msg.id == (UIM_COMMAND | UI_PASSED_UP); }

}  // namespace

// --- Relations and colours -------------------------------------------------------

u32 DiplomacyBoxBit(u32 box) {
  switch (box) {
    case DIPLOMACY_CEASE_FIRE: return RELATION_CEASE_FIRE;
    case DIPLOMACY_SHARE_VIEW: return RELATION_SHARE_VIEW;
    case DIPLOMACY_SHARE_SUPPORT: return RELATION_SHARE_SUPPORT;
    case DIPLOMACY_SHARE_CONTROL: return RELATION_SHARE_CONTROL;
    default: return 0;
  }
}

u32 ClickDiplomacyBox(u32 word, u32 box) {
  const u32 bit = DiplomacyBoxBit(box);
  if (bit == 0) return word;
  // A word with cease fire and shared view loses both when cease fire is clicked, but keeps cease
  // fire when shared view is clicked. Bits outside the mask 0x35 stay: clearing it turns 0xF5 into
  // 0xC0.
  if (word & bit) return word & ~(bit == RELATION_CEASE_FIRE ? RELATION_CEASE_AND_SHARES : bit);
  return word | bit | RELATION_CEASE_FIRE;
}

// Sets the box's state where ClickDiplomacyBox toggles it, so storing the same state twice gives
// the same word.
u32 StoreDiplomacyBox(u32 word, u32 box, bool checked) {
  const u32 bit = DiplomacyBoxBit(box);
  if (bit == 0) return word;
  if (checked) return word | bit | RELATION_CEASE_FIRE;
  return word & ~(bit == RELATION_CEASE_FIRE ? RELATION_CEASE_AND_SHARES : bit);
}

i32 PageColour15(i32 index) {
  // The remainder of a negative index is negative in C++, hence the addition and the second
  // remainder: -1 becomes 11, and 12 becomes 0.
  const i32 wrapped = ((index % PAGE_PLAYER_COLOURS) + PAGE_PLAYER_COLOURS) % PAGE_PLAYER_COLOURS;
  return ColourTo555(g_PlayerColors[wrapped]);
}

// Bit 15 of the given colour is ignored. A result of 0 means either the first colour or no match,
// and callers cannot tell which, so Apply writes a colour only after a click has picked one.
i32 PlayerColourIndexOf(i32 colour15) {
  for (i32 i = 0; i < PAGE_PLAYER_COLOURS; ++i) {
    if (PageColour15(i) == (colour15 & 0x7FFF)) return i;
  }
  return 0;
}

i32 StepPageColour(i32 index, bool right) {
  // An index of -1, the page's value before a player is shown, counts as 0. From 0 a left step
  // gives 1 and a right step 11; from 11 a left step gives 0 again.
  const i32 from = index < 0 ? 0 : index % PAGE_PLAYER_COLOURS;
  return (from + (right ? PAGE_PLAYER_COLOURS - 1 : 1)) % PAGE_PLAYER_COLOURS;
}

// --- Shared by the players' items --------------------------------------------------

bool EditingAdventure() { return g_EditGame && g_EditGame->gameData.adventure != 0; }

i32 EditedPlayerCount() { return EditingAdventure() ? PLAYER_SLOT_COUNT : SCENARIO_PLAYERS; }

std::string PlayerItemKey(i32 index) { return "Player " + std::to_string(index); }

CVXPlayer* EditedPlayer(i32 index) {
  return g_EditGame && index >= 0 && index < PLAYER_SLOT_COUNT ? g_EditGame->GetPlayer(static_cast<u32>(index))
                                                               : nullptr;
}

std::string PlayerItemName(i32 index) {
  const CVXPlayer* player = EditedPlayer(index);
  if (player && !player->playername.empty()) return player->playername;
  return PlayerSlotName(index);
}

void RedrawAfterPlayerChange() {
  // The shades go first, so that the decorations made again and the redraw come after the new
  // colours.
  if (g_EditGame) g_EditGame->PushPlayerShades();
  if (g_VisibleManager) {
    RefreshDecorVisibles();
    g_VisibleManager->InvalidateAll();
  }
}

// The flag right is written on every call and is false for an event that is no press. Double
// clicks count because the second of two quick presses arrives as one; without them fast clicking
// would miss colour steps.
bool IsColourClick(u32 event, bool& right) {
  const u32 plain = event & ~UI_PASSED_UP;
  right = plain == UIM_RBUTTONDOWN || plain == UIM_RBUTTONDBLCLK;
  return right || plain == UIM_LBUTTONDOWN || plain == UIM_LBUTTONDBLCLK;
}

// The first match in sibling order wins, and all four edges count as inside. Hidden children are
// skipped, so the rows a scenario hides cannot be hit.
CWindow* ChildAtPoint(CWindow& page, const TWinPoint& point, u32 firstId, u32 lastId) {
  for (CWindow* child = page.GetFirstChild(); child; child = child->GetNextSibling()) {
    const u32 id = child->GetId();
    if (id < firstId || id > lastId || !(child->GetStyle() & WS_VISIBLE)) continue;
    TWinRect r;
    child->GetRect(&r);
    if (point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom) return child;
  }
  return nullptr;
}

// --- The branch ------------------------------------------------------------------

void InsertPlayersBranch(CUITreeBrowser& tree, CUITreeBrowseable* at, const char* name, const char* key,
                         const TPlayerItemMaker& makeItem) {
  if (!at || !makeItem) return;
  auto* branch = new CUIAdvBrowseable(name, "", key, BROWSE_NAME_TRANSLATED);
  (void)RegisterBrowseable(branch);
  branch->SetTreeBrowser(&tree);
  tree.InsertItem(branch, at, BROWSE_FIRST_CHILD);
  // Each goes first below the branch: the last player first, so player 0
  // ends at the top.
  for (i32 n = EditedPlayerCount() - 1; n >= 0; --n) {
    // makeItem has to return an item for every index, as the result is used at once.
    CUIAdvBrowseable* item = makeItem(n, branch);
    (void)RegisterBrowseable(item);
    item->SetTreeBrowser(&tree);
    tree.InsertItem(item, branch, BROWSE_FIRST_CHILD);
  }
}

void AddDiplomacyBranch(CUITreeBrowser& tree, CUITreeBrowseable* position) {
  InsertPlayersBranch(tree, position ? position : tree.GetRoot(), DIPLOMACY_BRANCH_NAME, DIPLOMACY_BRANCH_KEY,
                      [](i32 n, CUIAdvBrowseable* branch) { return new CUIAdvDiplomacyItem(n, branch); });
}

// The name is shown as it is, because it is either the player's own name or a slot name that is
// already translated.
CUIAdvDiplomacyItem::CUIAdvDiplomacyItem(i32 playerIndex, CUIAdvBrowseable* branchItem)
    : CUIAdvBrowseable(PlayerItemName(playerIndex).c_str(), DIPLOMACY_PAGE, PlayerItemKey(playerIndex).c_str(),
                       BROWSE_NAME_AS_IS),
      player(playerIndex),
      branch(branchItem) {}

std::unique_ptr<CUIAdvPropertyPage> CUIAdvDiplomacyItem::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvDiplomacyPage>(dialog, this, player);
}

// --- The page --------------------------------------------------------------------

CUIAdvDiplomacyPage::CUIAdvDiplomacyPage(CWindow* dialog, CUIAdvBrowseable* owningItem, i32 playerIndex)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), shown(playerIndex) {}

// The base open comes first, as it fills the controls. Then a scenario hides the ids from 384 (256
// + 16 * 8) to 503 (256 + 16 * 15 + 7).
void CUIAdvDiplomacyPage::Open() {
  CUIAdvPropertyPage::Open();
  if (EditingAdventure()) return;
  for (CWindow* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    const u32 id = child->GetId();
    if (id >= DiplomacyControlId(SCENARIO_PLAYERS, 0) && id <= DIPLOMACY_LAST_ID) child->ModifyStyle(0, WS_VISIBLE, 1);
  }
}

// The base runs last: it drops the notices that filling the boxes has queued, which would
// otherwise count as edits.
void CUIAdvDiplomacyPage::Refresh() {
  ShowDiplomacyOf(shown);
  CUIAdvPropertyPage::Refresh();
}

void CUIAdvDiplomacyPage::PaintSwatches() {
  for (i32 row = 0; row < PLAYER_SLOT_COUNT; ++row) {
    const CVXPlayer* player = EditedPlayer(row);
    auto* swatch = ObjectCast<CUIBkgnd>(FindChild(DiplomacyControlId(row, DIPLOMACY_SWATCH)));
    if (!player || !swatch) continue;
    // The shown player's swatch has the colour the page holds for it.
    const i32 colour = row == shown && colourPicked ? PageColour15(colourIndex) : player->color;
    const u32 fill = ColourFrom555(colour);
    swatch->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    swatch->Invalidate(nullptr, 1);
  }
}

void CUIAdvDiplomacyPage::ShowRowBoxes(i32 row) {
  const u32 granted = edited[row];
  for (const u32 box : RELATION_BOXES) WriteCheck(DiplomacyControlId(row, box), (granted & DiplomacyBoxBit(box)) ? 1 : 0);
  const CVXPlayer* other = EditedPlayer(row);
  // The whole words are compared, including bits that have no box, so one differing bit leaves the
  // mutual box empty.
  const bool mutual = other && other->relations[shown] == granted;
  WriteCheck(DiplomacyControlId(row, DIPLOMACY_MUTUAL), mutual ? 1 : 0);
}

// Reloads the rows from the records. Only a picked colour that is not yet applied survives, and
// only while the same player stays shown, so a refresh does not replace the user's pick with the
// recorded colour.
void CUIAdvDiplomacyPage::ShowDiplomacyOf(i32 playerIndex) {
  CVXPlayer* player = EditedPlayer(playerIndex);
  if (!player) return;
  if (playerIndex != shown) colourPicked = false;
  // Set before the rows are filled, because PaintSwatches and ShowRowBoxes read it.
  shown = playerIndex;
  if (!colourPicked) colourIndex = PlayerColourIndexOf(player->color);
  PaintSwatches();
  for (i32 row = 0; row < PLAYER_SLOT_COUNT; ++row) {
    const CVXPlayer* other = EditedPlayer(row);
    if (!other) continue;
    const bool own = row == shown;
    // The shown player's own row has no relation to edit, so these controls are disabled there;
    // its swatch and alliance box are left enabled.
    for (u32 box = DIPLOMACY_SHOW; box <= DIPLOMACY_MUTUAL; ++box) {
      EnableControl(FindChild(DiplomacyControlId(row, box)), !own);
    }
    ColourButtonText(FindChild(DiplomacyControlId(row, DIPLOMACY_SHOW)),
                     own && colourPicked ? PageColour15(colourIndex) : other->color);
    WriteCheck(DiplomacyControlId(row, DIPLOMACY_ALLIED_BOX), other->allied ? 1 : 0);
    if (own) {
      for (u32 box = DIPLOMACY_CEASE_FIRE; box <= DIPLOMACY_MUTUAL; ++box) WriteCheck(DiplomacyControlId(row, box), 0);
      edited[row] = player->relations[row];
      continue;
    }
    edited[row] = player->relations[row];
    ShowRowBoxes(row);
  }
  PassToItemOf(shown);
}

void CUIAdvDiplomacyPage::PassToItemOf(i32 playerIndex) {
  auto* item = ObjectCast<CUIAdvDiplomacyItem>(GetItem());
  CUIAdvBrowseable* branch = item ? item->GetBranch() : nullptr;
  if (!item || !branch || item->GetPlayerIndex() == playerIndex) return;
  CUITreeBrowseable* next = branch->GetFirstChild();
  // Relies on the order InsertPlayersBranch makes, where child n is player n. The walk ends at
  // null when the branch has too few items, and the index check then leaves the page with its
  // present item.
  for (i32 n = 0; next && n < playerIndex; ++n) next = next->GetNextSibling();
  auto* target = dynamic_cast<CUIAdvDiplomacyItem*>(next);
  if (!target || target->GetPlayerIndex() != playerIndex) return;
  item->HandPageTo(*target);
  if (CUITreeBrowser* tree = target->GetTreeBrowser()) {
    tree->SetCurrentQuietly(target);
    tree->ScrollToItem(target, 0, 1);
    tree->Invalidate(nullptr, 1);
  }
}

// Works from the check boxes, not from edited, so each change must have reached the boxes before
// this runs.
TErrorId CUIAdvDiplomacyPage::Apply() {
  (void)CUIAdvPropertyPage::Apply();
  CVXPlayer* player = EditedPlayer(shown);
  if (!player || !g_EditGame) return ERR_UNKNOWN;
  // A colour the table lacks stays until the user picks one of the table.
  if (colourPicked && colourIndex >= 0) {
    // The shades are derived from the colour, so they are made after it is set and before
    // RedrawAfterPlayerChange pushes them.
    player->color = PageColour15(colourIndex);
    player->MakeShades();
    colourPicked = false;
  }
  for (i32 row = 0; row < PLAYER_SLOT_COUNT; ++row) {
    CVXPlayer* other = EditedPlayer(row);
    if (!other) continue;
    i32 allied = 0;
    if (ReadCheck(DiplomacyControlId(row, DIPLOMACY_ALLIED_BOX), allied)) other->allied = allied;
    if (row == shown) continue;
    // Starts from the recorded word, so bits without a box, and boxes the page lacks, keep their
    // value.
    u32 granted = player->relations[row];
    for (const u32 box : RELATION_BOXES) {
      i32 checked = 0;
      if (!ReadCheck(DiplomacyControlId(row, box), checked)) continue;
      granted = StoreDiplomacyBox(granted, box, checked != 0);
      player->SetDiplomacy(*other, granted);
    }
    i32 mutual = 0;
    // A ticked mutual box replaces the other player's whole word towards the shown one; an empty
    // box leaves that word alone.
    if (ReadCheck(DiplomacyControlId(row, DIPLOMACY_MUTUAL), mutual) && mutual) other->SetDiplomacy(*player, granted);
  }
  // Every slot is copied, since alliance flags and mutual words may have changed records other
  // than the shown player's.
  for (i32 n = 0; n < PLAYER_SLOT_COUNT; ++n) {
    TVXPlayerData* data = g_EditGame->GetPlayerData(n);
    const CVXPlayer* record = EditedPlayer(n);
    if (data && record) data->CopyFromPlayer(*record);
  }
  RedrawAfterPlayerChange();
  return nullptr;
}

void CUIAdvDiplomacyPage::OnTopicChanged(const char* topic) {
  if (topic && std::strcmp(topic, PLAYER_ITEMS_TOPIC) == 0) Refresh();
}

i32 CUIAdvDiplomacyPage::OnMessage(TMessage* msg) {
  const u32 id = static_cast<u32>(msg->param1);
  if (!IsCommand(*msg) || id < DIPLOMACY_FIRST_ID || id > DIPLOMACY_LAST_ID) return CUIAdvPropertyPage::OnMessage(msg);
  // Undoes DiplomacyControlId: id 291 is 35 past 256, which gives row 2 and box 3, the shared
  // view.
  const i32 row = static_cast<i32>((id - DIPLOMACY_FIRST_ID) / 16);
  const u32 box = (id - DIPLOMACY_FIRST_ID) % 16;
  if (row == shown) return CUIAdvPropertyPage::OnMessage(msg);
  switch (box) {
    case DIPLOMACY_SHOW:
      // What the page holds for the player shown now is written first.
      if (IsDirty()) ReportApplyError(ApplyPending());
      ShowDiplomacyOf(row);
      DiscardControlNotices();
      break;
    case DIPLOMACY_CEASE_FIRE:
    case DIPLOMACY_SHARE_VIEW:
    case DIPLOMACY_SHARE_SUPPORT:
    case DIPLOMACY_SHARE_CONTROL:
      // The new word is written to the boxes at once, because Apply reads those. This also tests
      // the mutual box again, so it empties when the other player's word now differs.
      edited[row] = ClickDiplomacyBox(edited[row], box);
      ShowRowBoxes(row);
      break;
    // A click always leaves the box ticked; it empties when a relation box of the row is changed
    // to a differing word.
    case DIPLOMACY_MUTUAL: WriteCheck(id, 1); break;
    case DIPLOMACY_ALLIED_BOX: break;
    default: return CUIAdvPropertyPage::OnMessage(msg);
  }
  (void)Changed(PLAYER_ITEMS_TOPIC);
  return 1;
}

void CUIAdvDiplomacyPage::OnMouse(u32 event, const TWinPoint* point) {
  bool right = false;
  if (point && IsColourClick(event, right)) {
    // The swatch is looked up by position, which also finds controls that take no mouse
    // themselves.
    CWindow* swatch = ChildAtPoint(*this, *point, DIPLOMACY_FIRST_ID, DIPLOMACY_LAST_ID);
    const u32 id = swatch ? swatch->GetId() : 0;
    if (swatch && (id - DIPLOMACY_FIRST_ID) % 16 == DIPLOMACY_SWATCH) {
      const i32 row = static_cast<i32>((id - DIPLOMACY_FIRST_ID) / 16);
      // Another player's swatch first brings up that player. This must come before the step, since
      // ShowDiplomacyOf reloads colourIndex and clears colourPicked: if that player has colour 5,
      // a left click gives 6 and a right click 4.
      if (row != shown) {
        if (IsDirty()) ReportApplyError(ApplyPending());
        ShowDiplomacyOf(row);
      }
      colourIndex = StepPageColour(colourIndex, right);
      colourPicked = true;
      PaintSwatches();
      ColourButtonText(FindChild(DiplomacyControlId(row, DIPLOMACY_SHOW)), PageColour15(colourIndex));
      (void)Changed(PLAYER_ITEMS_TOPIC);
    }
  }
  CUIAdvPropertyPage::OnMouse(event, point);
}

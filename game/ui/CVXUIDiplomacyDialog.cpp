/*
 * Shows the relation words between the local player and the other listed players as check buttons,
 * and turns edited ones into commands. ShowDiplomacyDialog creates the window, loads its layout
 * and calls Prepare, which fills the listed vector; Refresh and Confirm rely on that vector, row n
 * + 1 standing for the player index in listed[n]. No player record is written here: Confirm posts
 * to g_Game, and RefreshDiplomacyDialog rereads the records later. g_DiplomacyDialog points to the
 * one open window.
 */
#include "game/ui/CVXUIDiplomacyDialog.h"

#include <memory>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/Colours.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIChatDialog.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUITextW.h"

CVXUIDiplomacyDialog* g_DiplomacyDialog = nullptr;

namespace {

// A grant button shows 1 while its bit is clear.
i16 GrantCheck(u32 relation, u32 bit) { return (relation & bit) ? 0 : 1; }

CUIButton* Button(CWindow& dialog, u32 id) { return ObjectCast<CUIButton>(dialog.FindChild(id)); }

// Equal offsets move the control as a whole; a dTop of 0 keeps its top and changes its height
// only.
void MoveRect(CWindow& control, i32 dTop, i32 dBottom) {
  TWinRect r;
  control.GetRect(&r);
  r.Set(r.left, r.top + dTop, r.right, r.bottom + dBottom);
  control.SetRect(r, 1, 1);
}

}  // namespace

// With old 0x4B and grants 0x11, clearing the mask 0x35 leaves 0x4A and the result is 0x5B. Stray
// bits of grants outside the mask are dropped.
u32 DiplomacyNewRelation(u32 old, u32 grants) { return (old & ~DIPLOMACY_GRANTS) | (grants & DIPLOMACY_GRANTS); }

CVXUIDiplomacyDialog::CVXUIDiplomacyDialog(CWindow* owner) : CUIIniDialog(owner) {}

// The focus goes back only to a map window on this dialog's own desktop. The global is already
// null when CloseDiplomacyDialog started the deletion, and a newer dialog registered since then
// must keep its entry.
CVXUIDiplomacyDialog::~CVXUIDiplomacyDialog() {
  CDesktop* home = GetDesktop();
  if (home && g_MapWnd && g_MapWnd->GetDesktop() == home) home->SetFocus(g_MapWnd);
  if (g_DiplomacyDialog == this) g_DiplomacyDialog = nullptr;
}

void CVXUIDiplomacyDialog::Prepare() {
  (void)PlaceTitleImages(this, DIPLOMACY_CAPTION, DIPLOMACY_TITLE_LEFT, DIPLOMACY_TITLE_RIGHT);
  Open();
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  listed.clear();
  if (!local || !g_GameSettings) return;
  // Rows follow the order of the player slots. The limit keeps every entry within the row ids the
  // layout has, since DiplomacyRowId is computed from the position in this list.
  for (i32 i = 0; i < PLAYER_SLOT_COUNT && static_cast<i32>(listed.size()) < DIPLOMACY_ROWS; ++i) {
    if (i == local->ID || !g_GameSettings->playerdata[i].real) continue;
    listed.push_back(i);
  }
  // ShowDiplomacyDialog tests the list after this call and closes the window when it is empty, so
  // the layout work below can count on at least one row.
  if (listed.empty()) return;
  const i32 count = static_cast<i32>(listed.size());
  if (CDesktop* home = GetDesktop()) home->SetFocus(this);
  for (i32 row = 1; row <= DIPLOMACY_ROWS; ++row) {
    for (u32 k = 0; k < 4; ++k) {
      if (CWindow* theirs = FindChild(DiplomacyRowId(row, DIPLOMACY_THEIR_GRANTS + k))) {
        theirs->ModifyStyle(UIS_DISABLED, 0, 1);
      }
    }
    if (row <= count) continue;
    for (u32 k = 0; k < DIPLOMACY_ROW_CONTROLS; ++k) {
      if (CWindow* control = FindChild(DiplomacyRowId(row, k))) control->ModifyStyle(0, WS_VISIBLE, 1);
    }
  }
  // The rows left out are cut from the dialog: what stands below them moves
  // up, the dialog and its two frames end higher.
  const i32 dy = count * DIPLOMACY_ROW_HEIGHT - DIPLOMACY_ROWS * DIPLOMACY_ROW_HEIGHT;
  // The offset is never positive: three listed players give 3 * 40 - 7 * 40 = -160, a move of 160
  // pixels up, and seven give 0.
  for (u32 id = DIPLOMACY_BOTTOM_FIRST; id <= DIPLOMACY_BOTTOM_LAST; ++id) {
    if (CWindow* control = FindChild(id)) MoveRect(*control, dy, dy);
  }
  TWinRect own;
  GetRect(&own);
  own.Set(own.left, own.top, own.right, own.bottom + dy);
  SetRect(own, 1, 0);
  for (u32 id : {DIPLOMACY_FRAME_A, DIPLOMACY_FRAME_B}) {
    if (CWindow* frame = FindChild(id)) MoveRect(*frame, 0, dy);
  }
  StoreLayout();

  for (i32 row = 1; row <= count; ++row) {
    const i32 index = listed[static_cast<std::size_t>(row - 1)];
    const CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(index));
    if (!player) continue;
    // This is the local player's word about the other one; Refresh reads the opposite direction,
    // the other player's word about the local player.
    const u32 relation = local->relations[index];
    for (u32 k = 0; k < 4; ++k) {
      if (CUIButton* mine = Button(*this, DiplomacyRowId(row, DIPLOMACY_OWN_GRANTS + k))) {
        mine->SetCheck(GrantCheck(relation, DIPLOMACY_GRANT_BITS[k]), 1);
      }
    }
    if (auto* name = ObjectCast<CUITextW>(FindChild(DiplomacyRowId(row, DIPLOMACY_NAME)))) {
      (void)name->SetText(player->playername.c_str(), 1);
    }
    if (auto* colour = ObjectCast<CUIBkgnd>(FindChild(DiplomacyRowId(row, DIPLOMACY_COLOUR)))) {
      const u32 fill = ColourFrom555(player->color);
      colour->SetColors(&fill, nullptr, nullptr, nullptr, nullptr);
    }
  }
  if (CUIButton* allied = Button(*this, DIPLOMACY_ALLIED)) allied->SetCheck(local->allied ? 1 : 0, 1);
  Refresh();
  if (CDesktop* home = GetDesktop()) CentreOnDesktop(*home, *this);
}

// Leaves the local player's own buttons alone, so a refresh caused by a command does not wipe out
// choices that are not confirmed yet.
void CVXUIDiplomacyDialog::Refresh() {
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  if (!local) return;
  for (std::size_t n = 0; n < listed.size(); ++n) {
    const CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(listed[n]));
    if (!player) continue;
    const u32 relation = player->relations[local->ID];
    for (u32 k = 0; k < 4; ++k) {
      CUIButton* theirs = Button(*this, DiplomacyRowId(static_cast<i32>(n) + 1, DIPLOMACY_THEIR_GRANTS + k));
      if (theirs) theirs->SetCheck(GrantCheck(relation, DIPLOMACY_GRANT_BITS[k]), 1);
    }
  }
}

void CVXUIDiplomacyDialog::Confirm() {
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  if (!local) return;
  // A command carries one kind of change: a relation word for the player in second, or the allied
  // flag with CMD_NO_PLAYER in that place.
  auto post = [&](i32 second, u32 relations, i32 allied) {
    auto command = std::make_unique<CVXDiplomacyChange>();
    command->Init(local->ID);
    command->player1 = local->ID;
    command->player2 = second;
    command->relations = relations;
    command->allied = allied;
    (void)g_Game->PostCommand(std::move(command));
  };
  for (std::size_t n = 0; n < listed.size(); ++n) {
    const i32 index = listed[n];
    u32 grants = 0;
    for (u32 k = 0; k < 4; ++k) {
      const CUIButton* own = Button(*this, DiplomacyRowId(static_cast<i32>(n) + 1, DIPLOMACY_OWN_GRANTS + k));
      // The inverse of GrantCheck: buttons reading 0, 1, 0, 1 give 0x01 | 0x04 = 0x05.
      if (own && own->GetCheck() == 0) grants |= DIPLOMACY_GRANT_BITS[k];
    }
    // The buttons speak for their four bits only; the word's other bits stay.
    const u32 old = local->relations[index];
    const u32 relation = DiplomacyNewRelation(old, grants);
    if (relation != old) post(index, relation, 0);
  }
  if (const CUIButton* allied = Button(*this, DIPLOMACY_ALLIED)) {
    const bool on = allied->GetCheck() == 1;
    // The flag is compared as a truth value, so any nonzero stored value counts as on and no
    // command goes out without a real change.
    if (on != (local->allied != 0)) post(CMD_NO_PLAYER, 0, on ? 1 : 0);
  }
}

i32 CVXUIDiplomacyDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_COMMAND) {
    const auto control = static_cast<u32>(msg->param1);
    if (control == DIPLOMACY_CONFIRM) {
      // Confirm has to read the buttons before the window is given up for deletion. Both branches
      // return at once, so the base class never handles a message for a dialog being closed.
      Confirm();
      CloseDiplomacyDialog();
      return 0;
    }
    if (control == DIPLOMACY_CANCEL) {
      CloseDiplomacyDialog();
      return 0;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

CVXUIDiplomacyDialog* ShowDiplomacyDialog() {
  if (g_DiplomacyDialog) return g_DiplomacyDialog;
  if (!g_Game || g_Game->gameData.adventure != 0 || !g_Desktop) return nullptr;
  auto* dialog = MakeWindow<CVXUIDiplomacyDialog>(g_Desktop);
  if (TErrorId err = dialog->LoadFromIni(DIPLOMACY_DIALOG_FILE, nullptr, nullptr, g_GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Diplomacy dialog: %s", err);
  }
  // Registered before Prepare because CloseDiplomacyDialog finds the window through this pointer
  // when the list turns out empty.
  g_DiplomacyDialog = dialog;
  dialog->Prepare();
  if (dialog->Listed().empty()) {
    CloseDiplomacyDialog();
    return nullptr;
  }
  return dialog;
}

void RefreshDiplomacyDialog() {
  if (g_DiplomacyDialog) g_DiplomacyDialog->Refresh();
}

void CloseDiplomacyDialog() {
  CVXUIDiplomacyDialog* dialog = g_DiplomacyDialog;
  if (!dialog) return;
  // Cleared first, so a refresh or a new opening cannot reach the window while it is on its way
  // out.
  g_DiplomacyDialog = nullptr;
  dialog->Invalidate(nullptr, 1);
  HideAndDelete(dialog);
}

// The leading :: picks the free function; without it the method would call itself without end.
void CVXInGameDialogs::RefreshDiplomacyDialog() { ::RefreshDiplomacyDialog(); }
void CVXInGameDialogs::OpenDiplomacy() { (void)ShowDiplomacyDialog(); }
void CVXInGameDialogs::OpenChat(bool ctrlHeld) { (void)OpenChatDialog(ctrlHeld); }
bool CVXInGameDialogs::ChatOpen() { return ChatDialog() != nullptr; }

CVXInGameDialogs& InGameDialogs() {
  static CVXInGameDialogs dialogs;
  return dialogs;
}

/*
 * Runs the window that lists the active notes, shows the selected one's text and moves the map
 * view to its place, and makes the animated note markers of the zoom map. ShowNotesDialog creates
 * the single window and loads its template, Open fills the list and pauses the game, and OnMessage
 * leads clicks to ShowNote and RefreshText. List items hold an index into the dialog's names, by
 * which a note is looked up afresh in g_NotesManager. Pause, dialog count and focus are given back
 * in the destructor, whichever way the window closes.
 */
#include "game/ui/CVXUINotesDialog.h"

#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXImage.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/ImageLoad.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "engine/world/TVXMapDescr.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/services/NotesManager.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/gfx/WrappedText.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

// Set by ShowNotesDialog before the template is loaded; cleared by CloseNotesDialog or by the
// destructor.
CVXUINotesDialog* g_NotesDialog = nullptr;

namespace {

// The dialog gives the map view its focus back when it closes.
constexpr u32 NOTES_STYLE_FOCUS_BACK = 0x400;
// List item states: selected, and a note of another map.
constexpr i32 ITEM_STATE_SELECTED = 4;
// The two states add up: a selected note of another map has 6, and a plain one of this map 0. The
// sum picks the font and background colours.
constexpr i32 ITEM_STATE_OTHER_MAP = 2;

std::u16string Utf16(const char* text) {
  if (!text) return {};
  // One unit more than the text for the terminator, which is cut off again below: a text of 3
  // units is decoded into 4 and returned as 3.
  std::u16string out(Utf8DecodedLength(text) + 1, u'\0');
  (void)Utf8ToUtf16(out.data(), static_cast<u32>(out.size()), text, -1);
  out.resize(out.size() - 1);
  return out;
}

void DrawNoteItem(CUISList* list, i32 index, CDC* dc, const TWinRect& rect) {
  const TListItem* item = list->GetItem(index);
  if (!item || !dc || !list->GetFont()) return;
  // user1 is the other-map mark that FillList gives the item.
  const i32 state = ((item->flags & LIST_ITEM_SELECTED) ? ITEM_STATE_SELECTED : 0) +
                    (item->user1 == 1 ? ITEM_STATE_OTHER_MAP : 0);
  const std::u16string text = Utf16(item->text);
  DrawWrappedText(rect, nullptr, list->GetFont(), text.c_str(), static_cast<i32>(text.size()), dc,
                  list->GetFontPixel(state), list->GetBkPixel(state), WRAP_WORDS);
}

CUISList* NotesList(CWindow& dialog) { return ObjectCast<CUISList>(dialog.FindChild(NOTES_LIST)); }

void SetControlText(CWindow& dialog, u32 id, const std::string& text) {
  if (auto* control = ObjectCast<CUITextW>(dialog.FindChild(id))) (void)control->SetText(text.c_str(), 1);
}

std::string CurrentMapName() { return g_Game ? g_Game->mapName : std::string(); }

bool IsNetworkGame() { return ObjectCast<CVXGameMultiplayer>(g_Game) != nullptr || NetworkPlayersConnected(); }

// Whether the dialog can show the note on the map now.
bool ShownOnCurrentMap(const CVXNote& note) {
  // A note without a map name can't be shown, though FillList doesn't mark it as one of another
  // map.
  return note.HasLocation() && !note.mapname.empty() && note.mapname == CurrentMapName();
}

}  // namespace

// ---- The dialog ----

CVXUINotesDialog::CVXUINotesDialog(CWindow* owner) : CUIIniDialog(owner) {}

CVXUINotesDialog::~CVXUINotesDialog() {
  // Pause and count are undone separately and only if they were made: a dialog that was never
  // opened has neither, and one in a network game has no pause.
  if (paused) EndMenuPause();
  if (counted) --g_GameDialogOpen;
  if (HasStyle(NOTES_STYLE_FOCUS_BACK) && g_MapWnd) {
    if (CDesktop* home = GetDesktop()) home->SetFocus(g_MapWnd);
  }
  // CloseNotesDialog has cleared the pointer already; the comparison also keeps another dialog's
  // pointer intact.
  if (g_NotesDialog == this) g_NotesDialog = nullptr;
}

void CVXUINotesDialog::Open() {
  (void)PlaceTitleImages(this, NOTES_CAPTION, NOTES_TITLE_LEFT, NOTES_TITLE_RIGHT);
  // Counts the dialog once even if Open runs again, to match the single decrement in the
  // destructor.
  if (!counted) {
    counted = true;
    ++g_GameDialogOpen;
  }
  CDesktop* home = GetDesktop();
  if (home) home->SetFocus(this);
  // Set before FillList, so that the new items are measured and drawn by these functions and their
  // copied texts are freed by the list.
  if (CUISList* list = NotesList(*this)) {
    list->SetCallbacks(DrawNoteItem, UIListMeasureItemTwoFonts);
    list->SetFreeItem(UIListFreeItemText);
  }
  FillList();
  if (home) CentreOnDesktop(*home, *this);
  CUIIniDialog::Open();
  // Over the network the others play on: the game runs while the notes are read.
  if (!IsNetworkGame()) paused = BeginDialogPause();
}

// Builds list and names anew and selects the first note, whatever was selected before. With no
// active notes the text stays empty and the NOTES_NONE control shows.
void CVXUINotesDialog::FillList() {
  SetControlText(*this, NOTES_TEXT, "");
  CUISList* list = NotesList(*this);
  if (list) (void)list->RemoveItems(0, list->GetCount(), 0);
  names.clear();
  if (g_NotesManager) {
    const std::string map = CurrentMapName();
    for (const auto& [name, note] : g_NotesManager->Active()) {
      // Added before the list gets the item, so the item's index is size - 1. If the list refuses
      // an item its name stays behind, and row and name index differ from there on; ItemName
      // therefore goes by user2.
      names.push_back(name);
      if (!list) continue;
      const u32 otherMap = !note.mapname.empty() && note.mapname != map ? 1 : 0;
      char* text = StrDup(GetNoteTitle(name).c_str());
      // A nonzero answer means the list did not take the text, so the copy is freed here;
      // otherwise it belongs to the list.
      if (text && list->AddItem(text, nullptr, otherMap, static_cast<u32>(names.size() - 1), -1, 0)) {
        GetDefaultPtrPool()->Free(text);
      }
    }
  }
  if (list) (void)list->Layout(0, 0, 1, 1);
  CWindow* none = FindChild(NOTES_NONE);
  if (names.empty()) {
    if (none) none->ModifyStyle(WS_VISIBLE, 0, 1);
    return;
  }
  if (none) none->ModifyStyle(0, WS_VISIBLE, 1);
  if (list) {
    list->SelectOnly(0, 1, 1);
    list->EnsureVisible(0, 0, 1);
  }
  RefreshText();
}

std::string CVXUINotesDialog::ItemName(i32 index) const {
  const CUISList* list = ObjectCast<CUISList>(const_cast<CVXUINotesDialog*>(this)->FindChild(NOTES_LIST));
  const TListItem* item = list ? list->GetItem(index) : nullptr;
  return item && item->user2 < names.size() ? names[item->user2] : std::string();
}

// Selects the note and shows its text even if it lies on another map; an unknown name changes
// nothing. The views move only for a note of the current map.
void CVXUINotesDialog::ShowNote(const std::string& name) {
  CUISList* list = NotesList(*this);
  if (!list) return;
  i32 index = -1;
  for (i32 i = 0; i < list->GetCount(); ++i) {
    if (ItemName(i) == name) {
      index = i;
      break;
    }
  }
  if (index < 0) return;
  list->SelectOnly(index, 1, 1);
  RefreshText();
  const CVXNote* note = g_NotesManager ? g_NotesManager->Find(name) : nullptr;
  if (!note || !g_CurrentMap || note->mapname != CurrentMapName()) return;
  const TRect& bounds = g_CurrentMap->GetBounds();
  // The edges belong to the map: a note exactly on a border still passes.
  if (note->x < bounds.left || note->x > bounds.right || note->y < bounds.top || note->y > bounds.bottom) return;
  if (g_VisibleManager) {
    const TPoint screen = MapToScreen(g_CurrentMap, TPoint{note->x, note->y});
    g_VisibleManager->CenterView(screen.x, screen.y);
  }
  if (g_ZoomMap) {
    // A zoom map already on screen follows the new view; a hidden one is opened.
    if (g_ZoomMap->IsShown()) {
      g_ZoomMap->CenterOnView();
    } else {
      g_ZoomMap->Show();
    }
  }
}

void CVXUINotesDialog::RefreshText() {
  CUISList* list = NotesList(*this);
  const i32 selected = list ? list->GetFirstSelected() : -1;
  const CVXNote* note = selected >= 0 && g_NotesManager ? g_NotesManager->Find(ItemName(selected)) : nullptr;
  // Without a selected note that still exists, the text and the show button stay as they are.
  if (!note) return;
  SetControlText(*this, NOTES_TEXT, NoteDialogText(*note));
  if (CWindow* show = FindChild(NOTES_SHOW)) {
    const bool can = ShownOnCurrentMap(*note);
    show->ModifyStyle(can ? 0 : UIS_DISABLED, can ? UIS_DISABLED : 0, 1);
  }
}

i32 CVXUINotesDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_LIST_DBLCLICK) {
    ShowNote(ItemName(static_cast<i32>(msg->param1)));
  } else if (msg->id == UIM_COMMAND && msg->param1 == NOTES_CLOSE) {
    Invalidate(nullptr, 1);
    // Members must not be touched after this, so the branch returns at once instead of reaching
    // the base class below.
    delete this;
    return 0;
  } else if (msg->id == UIM_COMMAND && msg->param1 == NOTES_SHOW) {
    CUISList* list = NotesList(*this);
    const i32 selected = list ? list->GetFirstSelected() : -1;
    if (selected >= 0) ShowNote(ItemName(selected));
    RefreshText();
  } else if (msg->id == UIM_LIST_SELECT || msg->id == UIM_COMMAND) {
    // Commands other than close and show end up here too and just refresh the text.
    RefreshText();
  }
  return CUIIniDialog::OnMessage(msg);
}

// Reuses an open window. An empty name opens it on the first note; a load error is logged and the
// window is opened all the same.
CVXUINotesDialog* ShowNotesDialog(const std::string& name) {
  if (!g_NotesDialog) {
    if (!g_Desktop) return nullptr;
    auto* dialog = MakeWindow<CVXUINotesDialog>(g_Desktop);
    g_NotesDialog = dialog;
    if (TErrorId err = dialog->LoadFromIni(NOTES_DIALOG_FILE, nullptr, nullptr, g_UIControlTypes)) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n Notes dialog: %s", err);
    }
    dialog->SetIds(NOTES_LIST, NOTES_CLOSE, NOTES_SHOW);
    dialog->ModifyStyle(NOTES_STYLE_FOCUS_BACK, 0, 1);
    dialog->Open();
  }
  if (!name.empty() && g_NotesDialog) g_NotesDialog->ShowNote(name);
  return g_NotesDialog;
}

void RefreshNotesDialog() {
  if (g_NotesDialog) g_NotesDialog->FillList();
}

void CloseNotesDialog() {
  CVXUINotesDialog* dialog = g_NotesDialog;
  if (!dialog) return;
  // Cleared before the window goes, so a look at g_NotesDialog during the closing finds none.
  g_NotesDialog = nullptr;
  HideAndDelete(dialog);
}

std::string GetNoteTitle(const std::string& name) {
  // The game's set wins if it contains the note; otherwise the map's set is asked. With no table,
  // or no title in it, the name itself is the title.
  const CVXNoteSet* set = g_GameNoteSet && g_GameNoteSet->Contains(name) ? g_GameNoteSet : g_MapNoteSet;
  CTranslationTable* table = set ? set->Translations() : nullptr;
  if (!table) return name;
  const char* title = table->Translate(name.c_str(), nullptr);
  return title && *title ? std::string(title) : name;
}

std::string NoteDialogText(const CVXNote& note) {
  std::string heading;
  if (!note.mapname.empty() && g_Game) {
    for (const auto& [folder, mapName] : g_Game->GetMaps()) {
      if (mapName != note.mapname) continue;
      TVXMapDescr descr;
      const std::string path = "CurrentGame/Maps/" + folder + "/map.xml";
      // Needs a file that loads without error and has a display name. A heading "Old Mill" and the
      // text "Find the key." are then joined with an empty line between them.
      if (!XmlLoadRecordFile(descr, path.c_str()) && !descr.displayName.empty()) {
        CTranslationTable* table = g_AdvTranslationTable ? g_AdvTranslationTable : g_GameTranslationTable;
        heading = table ? table->Translate(descr.displayName.c_str(), nullptr) : descr.displayName;
        heading += "\n\n";
      }
      // The first map with the note's name ends the search, even when its file gave no heading.
      break;
    }
  }
  return heading + note.text;
}

// ---- The markers ----

CVXNoteMarker::CVXNoteMarker(CVXZoomMap& owner, const std::string& name, std::unique_ptr<CVXImage> icon, i32 mapX,
                             i32 mapY)
    : CVXMapMarker(owner, mapX, mapY, icon.get()), noteName(name), owned(std::move(icon)) {
  // At least 1, as OnMessage takes the row modulo this. The base class received the bare image
  // pointer before icon was moved into owned, since bases are initialised before members.
  rows = owned && owned->GetRows() > 0 ? owned->GetRows() : 1;
}

CVXNoteMarker::~CVXNoteMarker() = default;

i32 CVXNoteMarker::OnMessage(TMessage* msg) {
  if (msg->id == TICK) {
    // The note decides: once it is taken back its marker goes.
    if (!g_NotesManager || !g_NotesManager->IsActive(noteName)) {
      // Ends the tick chain as well, because the next tick is posted only after this test.
      delete this;
      return 0;
    }
    (void)PostMessage(this, TICK, 0, 0, TICK_MS);
    // Steps down the image's rows and starts over: with 4 rows it shows 0, 1, 2, 3 and 0 again.
    SetCell(GetCellColumn(), (GetCellRow() + 1) % rows);
  }
  return CVXMapMarker::OnMessage(msg);
}

// Null without a zoom map or a loadable icon. The tick posted here starts the animation; each
// later one is posted by the marker itself, which deletes itself once its note is no longer
// active.
CVXNoteMarker* MakeNoteMarker(const std::string& name, const CVXNote& note) {
  if (!g_ZoomMap) return nullptr;
  std::unique_ptr<CVXImage> image;
  if (LoadRLEImageFile(note.icon.c_str(), image) || !image) return nullptr;
  auto* marker = new CVXNoteMarker(*g_ZoomMap, name, std::move(image), note.x, note.y);
  (void)marker->PostMessage(marker, CVXNoteMarker::TICK, 0, 0, CVXNoteMarker::TICK_MS);
  return marker;
}

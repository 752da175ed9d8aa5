#include "game/ui/CVXUIInnTravel.h"

#include "game/modes/CVXPauseMenu.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CWindow.h"

CVXUIInnTravel* g_InnTravelDialog = nullptr;

CVXUIInnTravel::CVXUIInnTravel(CWindow* owner, THandle innHandle)
    : CUIIniDialog(owner), inn(innHandle), paused(BeginDialogPause()) {}

CVXUIInnTravel::~CVXUIInnTravel() {
  if (g_InnTravelDialog == this) g_InnTravelDialog = nullptr;
  if (paused) EndMenuPause();
}

void CVXUIInnTravel::Fill() {
  entries = g_Environment ? InnTravelList(*g_Environment) : std::vector<TInnTravelEntry>();
  auto* list = ObjectCast<CUISList>(FindChild(INN_TRAVEL_LIST));
  if (!list) return;
  // The list keeps copies of its texts.
  list->SetFreeItem(UIListFreeItemText);
  (void)list->RemoveItems(0, list->GetCount(), 1);
  for (const TInnTravelEntry& entry : entries) {
    char* text = StrDup(entry.text.c_str());
    if (text && list->AddItem(text, nullptr, 0, 0, -1, 1)) GetDefaultPtrPool()->Free(text);
  }
}

bool CVXUIInnTravel::Pick(std::size_t row) {
  // The trip may close this dialog (a map change asked for): nothing of it
  // is touched after the trip unless it is still open.
  const std::vector<TInnTravelEntry> rows = entries;
  if (!InnTravelPick(rows, row)) return false;
  if (g_InnTravelDialog == this) DestroyInnTravelDialog();
  return true;
}

i32 CVXUIInnTravel::OnMessage(TMessage* msg) {
  if (msg->id == UIM_LIST_DBLCLICK) {
    (void)Pick(static_cast<std::size_t>(msg->param1));
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    const auto control = static_cast<u32>(msg->param1);
    if (control == INN_TRAVEL_CLOSE) {
      DestroyInnTravelDialog();
      return 0;
    }
    if (control == INN_TRAVEL_GO) {
      const auto* list = ObjectCast<CUISList>(FindChild(INN_TRAVEL_LIST));
      const i32 row = list ? list->GetFirstSelected() : -1;
      if (row >= 0) (void)Pick(static_cast<std::size_t>(row));
      return 0;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

CVXUIInnTravel* OpenInnTravelDialog(CWindow& desktop, CVXTownHall& inn) {
  if (g_InnTravelDialog) return g_InnTravelDialog;
  auto* dialog = MakeWindow<CVXUIInnTravel>(&desktop, inn.handle);
  if (TErrorId err = dialog->LoadFromIni(INN_TRAVEL_FILE, nullptr, nullptr, g_GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Inn travel dialog: %s", err);
  }
  // Esc closes, Return travels to the selected inn.
  dialog->SetIds(INN_TRAVEL_LIST, INN_TRAVEL_CLOSE, INN_TRAVEL_GO);
  CentreOnDesktop(desktop, *dialog);
  g_InnTravelDialog = dialog;
  dialog->Fill();
  dialog->Open();
  return dialog;
}

void DestroyInnTravelDialog() {
  CVXUIInnTravel* dialog = g_InnTravelDialog;
  if (!dialog) return;
  g_InnTravelDialog = nullptr;
  HideAndDelete(dialog);
}

void CVXInnTravelDialogHost::Open(CVXTownHall& inn) {
  if (g_Desktop) (void)OpenInnTravelDialog(*g_Desktop, inn);
}

void CVXInnTravelDialogHost::Close() { DestroyInnTravelDialog(); }

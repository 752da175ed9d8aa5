/*
 * Shows the commands of the user input as a centred row of picture buttons and starts them on a
 * click or a hot key. Rebuild throws the row away and makes it anew from the command numbers,
 * asking IsCommandAvailable about each one, or shows just the cancel button while a command is
 * pending. It runs on an update message and on a timer message that posts itself again. Since a
 * button can be older than the state it was made for, both ways of issuing a command check
 * availability once more. The buttons and commands vectors share one index, valid below
 * buttonCount.
 */
#include "game/ui/CVXCmdInterface.h"

#include <algorithm>
#include <cwctype>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// A right button release over a child control reaches the bar as the plain event plus the
// passed-up offset, which keeps it apart from a release on the bar itself.
constexpr u32 CONTROL_RBUTTONUP = UIM_RBUTTONUP + UI_PASSED_UP;
// A hot-key text longer than this many UTF-16 units matches nothing.
constexpr size_t HOTKEY_MAX_UNITS = 32;

// The verifiers are the interface's questions, asked on this machine alone
// at its own times: whatever they draw from the game's synchronised
// generator is given back, so the other machines' draws stay the same.
class CSyncRandomKeeper {
 public:
  // Lives for the scope of a verifier run: the seed is read on entry and put back on every way
  // out, early returns included.
  CSyncRandomKeeper() : seed(g_Game ? g_Game->GetSyncRandom().GetSeed() : 0) {}
  ~CSyncRandomKeeper() {
    if (g_Game) g_Game->GetSyncRandom().Seed(seed);
  }
  CSyncRandomKeeper(const CSyncRandomKeeper&) = delete;
  CSyncRandomKeeper& operator=(const CSyncRandomKeeper&) = delete;

 private:
  u32 seed;
};

// The texts the script functions "cmdparam" and "rollover" answer while a
// group verifier runs; emptied after it.
class CCurrentCmdTexts {
 public:
  // The texts are globals, so an object of this class must exist before the group verifier starts
  // and stay until it returns.
  explicit CCurrentCmdTexts(const TVXCmdInfo& info) {
    g_CurrentCmdParam = info.param;
    g_CurrentCmdRollover = info.rollover;
  }
  ~CCurrentCmdTexts() {
    g_CurrentCmdParam.clear();
    g_CurrentCmdRollover.clear();
  }
  CCurrentCmdTexts(const CCurrentCmdTexts&) = delete;
  CCurrentCmdTexts& operator=(const CCurrentCmdTexts&) = delete;
};

// The UTF-16 units of a UTF-8 text, or nothing when it is empty, broken or
// longer than the limit.
std::u16string HotKeyUnits(const std::string& text) {
  // Decodes by hand: the lead byte gives the first bits and the number of bytes to follow, each of
  // which adds six bits. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9, one unit.
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<u8>(text[i]);
    u32 code = lead;
    size_t need = 0;
    if (lead >= 0xF0 && lead < 0xF8) {
      code = lead & 0x07, need = 3;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F, need = 2;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F, need = 1;
    } else if (lead >= 0x80) {
      return {};
    }
    // The last byte needed is at i + need, so a text cut off inside a character is refused before
    // anything is read past its end.
    if (need && i + need >= text.size()) return {};
    for (size_t k = 1; k <= need; ++k) {
      const auto next = static_cast<u8>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code = (code << 6) | (next & 0x3F);
    }
    i += need + 1;
    if (code >= 0x10000) {
      // Characters above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and whose lower ten bits give 0xDE00.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    if (out.size() > HOTKEY_MAX_UNITS) return {};
  }
  return out;
}

u32 UpperCase(u32 character) { return static_cast<u32>(std::towupper(static_cast<wint_t>(character))); }

}  // namespace

CVXUserInput* BarsUserInput() {
  return g_UserInput.IsRegistered() ? dynamic_cast<CVXUserInput*>(&g_UserInput.Get()) : nullptr;
}

CVXCmdInterface::CVXCmdInterface(CWindow* newParent, const std::vector<i32>* list, const char* templatePath)
    : CVXInterfaceWnd(newParent, templatePath),
      buttons(CMDBAR_DEFAULT_BUTTONS, nullptr),
      commands(CMDBAR_DEFAULT_BUTTONS, nullptr),
      cmdList(list) {}

CVXCmdInterface::~CVXCmdInterface() { DestroyButtons(); }

// Both vectors keep their length, which is the button limit; just their entries and the count are
// reset. The commands are not deleted, as the bar does not own them.
void CVXCmdInterface::DestroyButtons() {
  for (CUIButton*& button : buttons) {
    delete button;
    button = nullptr;
  }
  for (TVXCmdInfo*& info : commands) info = nullptr;
  buttonCount = 0;
}

CUIButton* CVXCmdInterface::GetCancelButton() {
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    if (child->GetId() == CMDBAR_CANCEL_ID) return ObjectCast<CUIButton>(child);
  }
  return nullptr;
}

void CVXCmdInterface::Open() {
  (void)PostMessage(this, UIM_CMDBAR_TIMER, 0, 0, CMDBAR_TIMER_PERIOD);
  CVXInterfaceWnd::Open();
}

// The old buttons have to be deleted before assign overwrites the pointers to them, otherwise they
// could no longer be reached from here.
void CVXCmdInterface::SetMaxButtons(u32 n) {
  DestroyButtons();
  buttons.assign(n, nullptr);
  commands.assign(n, nullptr);
  Rebuild();
}

void CVXCmdInterface::SetBlocked(i32 blocked) {
  for (u32 i = 0; i < buttonCount; ++i) {
    if (buttons[i]) buttons[i]->ModifyStyle(blocked ? UIS_DISABLED : 0, blocked ? 0 : UIS_DISABLED, 1);
  }
}

// A research verifier, when there is one, decides in place of the group verifier, which is then
// not run. The one-time rule comes last and applies to whatever the verifiers let through. A
// verifier that accepts may still leave a text in reason, and MakeButton shows it as the help
// text.
bool CVXCmdInterface::IsCommandAvailable(const TVXCmdInfo& info, std::string& reason) const {
  reason.clear();
  CVXUserInput* input = BarsUserInput();
  bool verified = false;
  if (info.compiledResearchVerifier) {
    const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    CSyncRandomKeeper keep;
    if (!info.RunResearchVerifier(local ? local->ID : 0, reason)) return false;
    verified = true;
  }
  if (!verified && info.compiledGroupVerifier) {
    ObjList objects;
    if (input) input->GetSelection().ToObjList(objects);
    CSyncRandomKeeper keep;
    CCurrentCmdTexts texts(info);
    if (!info.RunGroupVerifier(objects, reason)) return false;
  }
  if (!info.oneTime || !input || input->IsOneTimeCmdAvailable(info)) return true;
  // The fallback text is a space and not an empty string, because Rebuild leaves out a refused
  // command that has no reason instead of greying it.
  reason = g_GameTranslationTable ? g_GameTranslationTable->Translate(" ", "") : " ";
  return false;
}

CUIButton* CVXCmdInterface::MakeButton(TVXCmdInfo& info, bool available, const std::string& reason) {
  const CBitmap* picture = info.buttonImage ? info.buttonImage->GetBitmap() : nullptr;
  if (!picture) return nullptr;
  const u32 index = buttonCount;
  auto* button = MakeWindow<CUIButton>(this, nullptr, IsShown() ? WS_VISIBLE : 0u, CMDBAR_BUTTON_FIRST + index, 0u);
  // A result other than null means that the picture was not taken. The slot is claimed only at the
  // end of this method, so giving up here leaves the arrays and the count as they were.
  if (button->SetBitmap(picture, -1, -1, CMDBAR_FRAME_LETTERS, 1) != nullptr) {
    delete button;
    return nullptr;
  }
  // The size comes from one frame of the picture, with inclusive edges: a frame 40 wide gives
  // right = 39. PlaceButtons later keeps this size and changes the position.
  const TWinRect empty{0, 0, static_cast<i16>(button->GetFrameWidth() - 1),
                       static_cast<i16>(button->GetFrameHeight() - 1)};
  button->SetRect(empty, 0, 0);
  if (available) {
    button->SetHelpText(reason.empty() ? info.rollover.c_str() : reason.c_str());
    button->ModifyStyle(0, UIS_DISABLED, 0);
  } else {
    button->SetHelpText(reason.c_str());
    button->ModifyStyle(UIS_DISABLED, 0, 0);
  }
  buttons[index] = button;
  commands[index] = &info;
  ++buttonCount;
  return button;
}

// totalWidth counts a gap after each button, the last one too. Two buttons 40 wide make 88, so in
// a bar 200 wide they start at 56 and 100 from its left edge. Vertically the buttons share the
// centre line of the tallest one, which touches the top of the bar.
void CVXCmdInterface::PlaceButtons(i32 totalWidth, i32 tallest) {
  i32 x = rect.left + (rect.Width() - totalWidth) / 2;
  for (u32 i = 0; i < buttonCount; ++i) {
    TWinRect r;
    buttons[i]->GetRect(&r);
    const i32 y = rect.top + (tallest - r.Height()) / 2;
    TWinRect placed{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + r.Width() - 1),
                    static_cast<i16>(y + r.Height() - 1)};
    buttons[i]->SetRect(placed, 1, 0);
    x += r.Width() + CMDBAR_BUTTON_GAP;
  }
}

void CVXCmdInterface::Rebuild() {
  CDesktop* owner = GetDesktop();
  // A button held down keeps its place until it is let go.
  if (owner && owner->GetCapture() && IsChild(owner->GetCapture())) return;
  // From here on every earlier button pointer is dead, and indices may name other commands than
  // before.
  DestroyButtons();
  CVXUserInput* input = BarsUserInput();
  CUIButton* cancel = GetCancelButton();
  if (input && input->HasPendingCmd()) {
    if (cancel) {
      TWinRect r;
      cancel->GetRect(&r);
      const i32 x = rect.left + (rect.Width() - r.Width()) / 2;
      const i32 y = rect.top + (rect.Height() - r.Height()) / 2;
      cancel->SetRect(TWinRect{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + r.Width() - 1),
                               static_cast<i16>(y + r.Height() - 1)},
                      1, 0);
      cancel->ModifyStyle(IsShown() ? WS_VISIBLE : 0, IsShown() ? 0 : WS_VISIBLE, 1);
    }
  } else {
    const bool ctrl = input && input->IsKeyHeld(VKEY_CONTROL);
    i32 totalWidth = 0;
    i32 tallest = 0;
    std::string reason;
    for (size_t n = 0; cmdList && n < cmdList->size() && buttonCount < buttons.size(); ++n) {
      TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->GetUICmd((*cmdList)[n]) : nullptr;
      if (!info || !info->buttonImage) continue;
      // Mode 0 commands show only without Ctrl, mode 1 commands only with it; other modes ignore
      // the key.
      if (info->modifierMode == 0 && ctrl) continue;
      if (info->modifierMode == 1 && !ctrl) continue;
      const bool available = IsCommandAvailable(*info, reason);
      // A refusal without a text hides the command; with a text the button is made but disabled.
      if (!available && reason.empty()) continue;
      CUIButton* button = MakeButton(*info, available, reason);
      if (!button) continue;
      totalWidth += button->GetFrameWidth() + CMDBAR_BUTTON_GAP;
      tallest = std::max<i32>(tallest, button->GetFrameHeight());
    }
    PlaceButtons(totalWidth, tallest);
    if (cancel) cancel->ModifyStyle(0, WS_VISIBLE, 1);
  }
  if (owner) {
    // The button under the mouse may have just been deleted and replaced, so the hover is worked
    // out again before the help lines are refreshed.
    owner->UpdateHover(1);
    for (u32 i = 0; i < buttonCount; ++i) UpdateHelpLine(buttons[i]);
  }
}

void CVXCmdInterface::IssueButtonCommand(u32 index) {
  CVXUserInput* input = BarsUserInput();
  TVXCmdInfo* info = index < buttonCount ? commands[index] : nullptr;
  if (!input || !info || !cmdList) return;
  // The list may have changed since the last Rebuild, so a click on a leftover button counts only
  // if its command is still offered and still available.
  bool listed = false;
  for (i32 number : *cmdList) listed = listed || number == info->index;
  std::string reason;
  if (!listed || !IsCommandAvailable(*info, reason)) return;
  (void)input->StartUICmd(info);
}

bool CVXCmdInterface::HandleHotKey(u32 character) {
  const u32 key = UpperCase(character);
  for (u32 i = 0; i < buttonCount; ++i) {
    TVXCmdInfo* info = commands[i];
    if (!info) continue;
    bool matches = false;
    // Each unit of the hot-key text is an alternative of its own, so a text of two letters answers
    // to either of them.
    for (char16_t unit : HotKeyUnits(info->hotKey)) matches = matches || UpperCase(unit) == key;
    if (!matches) continue;
    std::string reason;
    CVXUserInput* input = BarsUserInput();
    if (input && IsCommandAvailable(*info, reason)) (void)input->StartUICmd(info);
    // The key counts as used even when the command was refused, and later buttons with the same
    // key are not tried.
    return true;
  }
  return false;
}

void CVXCmdInterface::OpenHelpTopic(const char* key) {
  const CHashIni* constants = g_GameShell->Constants();
  const char* topic = constants ? constants->GetString("GamePlay", key) : nullptr;
  if (topic && HoverTimeElapsed()) (void)ShowHelpTopic(topic, nullptr);
}

i32 CVXCmdInterface::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_COMMAND: {
      const auto id = static_cast<u32>(msg->param1);
      if (id >= CMDBAR_BUTTON_FIRST && id <= CMDBAR_BUTTON_LAST) {
        // Control ids count up from the first one, so id 0x6003 is the button at index 3.
        IssueButtonCommand(id - CMDBAR_BUTTON_FIRST);
      } else if (id == CMDBAR_CANCEL_ID) {
        if (CVXUserInput* input = BarsUserInput()) (void)input->StartCmd(nullptr);
      }
      break;
    }
    case UIM_BARS_UPDATE:
      Rebuild();
      break;
    case UIM_CMDBAR_TIMER:
      Rebuild();
      (void)PostMessage(this, UIM_CMDBAR_TIMER, 0, 0, CMDBAR_TIMER_PERIOD);
      // The timer message ends here, while an update message also goes on to the base class.
      // Posting again only after the rebuild keeps a single timer message under way for each one
      // that Open started.
      return 1;
    default:
      break;
  }
  return CVXInterfaceWnd::OnMessage(msg);
}

void CVXCmdInterface::OnMouse(u32 event, const TWinPoint* point) {
  switch (event) {
    case UIM_RBUTTONUP:
      OpenHelpTopic("LowerInterfaceHelp");
      return;
    case CONTROL_RBUTTONUP: {
      CWindow* hovered = desktop ? desktop->GetHover() : nullptr;
      // With nothing hovered the id is 0, which lies below the button range and so ends the case.
      const u32 id = hovered ? hovered->GetId() : 0;
      if (id < CMDBAR_BUTTON_FIRST || id > CMDBAR_BUTTON_LAST) return;
      const TVXCmdInfo* info = GetButtonCmd(id - CMDBAR_BUTTON_FIRST);
      if (info && !info->help.empty() && HoverTimeElapsed()) (void)ShowHelpTopic(info->help.c_str(), nullptr);
      return;
    }
    default:
      break;
  }
  CVXInterfaceWnd::OnMouse(event, point);
}

#pragma once

#include <string>

#include "game/modes/ControlTypes.h"
#include "zovm/ui/CUIIniReader.h"

// The game's control-type table: the engine's types and the game's own, in
// the order the dialog files know them (the end record last). Every INI
// dialog of the game is made with it.
extern const TUIControlType g_GameControlTypes[];

// What the program registers in g_ControlTypes (game/modes/ControlTypes.h).
IVXControlTypes& GameControlTypeService();

// The readers of the game's text types: the translation of "Text" (or
// "HelpText" for buttons) in the dialog's and control's context, then the
// engine's reader.
[[nodiscard]] TErrorId UIReadGameText(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadGameButton(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadGameImageButton(CWindow** window, CWindow* parent, CUIIniReader* reader);
// Every game type's releaser: the pictures and fonts the readers took.
void UIReleaseGameControl(CUIControl* control);

// The translation context of a control: "<dialog section>:<control section>"
// (the control's section alone outside a dialog).
std::string ControlTextContext(const CUIIniReader* reader);
// Translates the key's value in the control's context and writes the
// translation back into the INI file under the key (added to the section
// when the value came from its template), so that the engine's reader reads
// it. A translation the file cannot hold (too long for a value, or with a
// character a line cannot carry) stays out of the file: the caller sets it
// on the control itself. Empty when the key is absent.
struct TControlText {
  bool present = false;
  bool inFile = false;   // the file holds the translation
  bool changed = false;  // the translation differs from the written text
  std::string text;
};
TControlText TranslateControlKey(CUIIniReader* reader, const char* key);

// The control a game reader reads into: the caller's, or a new T under
// parent whose release of what the readers hold is set at once, so that a
// failure before the base reader still gives it back.
template <class T>
T* MakeGameControl(CWindow** window, CWindow* parent, u32 style) {
  if (!*window) {
    auto* made = MakeWindow<T>(parent, nullptr, style);
    made->SetDestroyCallback(UIReleaseGameControl);
    *window = made;
  }
  return ObjectCast<T>(*window);
}

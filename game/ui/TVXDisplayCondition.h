#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CUIIniReader;
class CVXPlayer;
class CVXScriptClass;
class CVXScriptObj;
class CVXUserInput;
class CWindow;

// Relation bits of the "Show..." keys; SHOW_ALL shows for any selection.
inline constexpr u32 SHOW_CEASE_FIRE = 0x1;
inline constexpr u32 SHOW_SUPPORT = 0x4;
inline constexpr u32 SHOW_COVER = 0x8;
inline constexpr u32 SHOW_VISION = 0x10;
inline constexpr u32 SHOW_CONTROL = 0x20;
inline constexpr u32 SHOW_ALL = 0x80000000u;
// "Not set" for the entry index and the content mask.
inline constexpr i32 DISPLAY_ANY = -1;

// When an info-bar control shows itself for the current selection: the
// relation the selection's owner must grant the local player, or the
// relation flags of one interface entry of the selection's class, and the
// interface parts the selection's class must have.
struct TVXDisplayCondition {
  u32 relationMask = SHOW_ALL;
  i32 entryIndex = DISPLAY_ANY;
  i32 contentMask = DISPLAY_ANY;

  // The "Show..." keys set to "yes" (none: mask 0), "Value" (absent: the
  // default given) and the content keys present ("holder", "queue", ...).
  void Read(CUIIniReader* reader, i32 defaultEntry = DISPLAY_ANY);
  // The test on explicit parts: the selection's class (null: hidden), its
  // first object (may be null) and the local player (may be null). A
  // building that belongs to no settlement is not shown by the building
  // rule.
  bool Passes(const CVXScriptClass* selectionClass, const CVXScriptObj* first, const CVXPlayer* local) const;
  // The test on the running user input's selection.
  bool IsShown() const;
};

// The user input while one runs; null otherwise.
CVXUserInput* ActiveUserInput();
// The running input's selection class; null without input or class.
const CVXScriptClass* CurrentSelectionClass();
// The first selected object of the running input; null.
CVXScriptObj* FirstSelectedObject();

// Opens the help topic of a control's right click when its panel (the
// nearest interface panel above it) has been hovered long enough; a control
// outside any panel opens it at once. Empty topics open nothing.
void ShowControlHelp(CWindow* control, const std::string& topic);

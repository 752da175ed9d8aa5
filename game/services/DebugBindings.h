#pragma once

#include <map>
#include <string>

#include "zovm/base/CObject.h"

class CFile;
class CXmlReader;
struct TXmlElement;

// The developer's key bindings of "data/scdebug.xml": keys bound to script
// statements (for the whole run; a later binding of a key replaces the
// earlier text) and watches on script classes ("watch": a class's value slot
// 0..3 gets a developer script of signature "str OUT, Obj this").
[[nodiscard]] TErrorId LoadDebugBindings(const char* path);
// The same from an open file (read to its end).
[[nodiscard]] TErrorId ReadDebugBindings(CFile& file);
// The element callback of LoadDebugBindings: "key" and "watch" (names
// without regard to case); end tags and other elements are ignored.
void OnDebugBindingElement(CXmlReader& reader, TXmlElement& element, int start);
// Runs the statement bound to a virtual-key code, if any (compiled anew on
// every call): a statement that calls a latent function runs as thread 8 of
// the current map, any other at once. One that does not compile prints
// "error in key-bound script: '<text>'" on the game's console. The map view
// calls it when a key is released. In a network game nothing runs.
void RunKeyBoundScript(u16 virtualKey);
// Empties the key bindings (tests, shut-down).
void ClearDebugBindings();

// The virtual-key code of a key name of the file ("F1".."F12", "Pause",
// "Add", "Sub", "Mul", "Del", "Ins", "D", "Backspace", "Tab"; exact case),
// 0 for any other name.
u16 DebugKeyCode(const char* name);
// The bindings now: code -> statement.
const std::map<u16, std::string>& DebugKeyBindings();

// The thread slot and interval of a key-bound statement that waits.
inline constexpr i32 KEY_SCRIPT_THREAD_SLOT = 8;
inline constexpr i32 KEY_SCRIPT_INTERVAL = 100;

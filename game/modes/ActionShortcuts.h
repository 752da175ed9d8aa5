#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class COSApp;

// Modifier bits of a shortcut key.
inline constexpr u32 ACTION_MOD_CTRL = 0x1;
inline constexpr u32 ACTION_MOD_ALT = 0x2;
inline constexpr u32 ACTION_MOD_SHIFT = 0x4;
// The key code is a character rather than a virtual key.
inline constexpr u32 ACTION_MOD_CHARACTER = 0x80000000;

// The editor's actions; 0 is none.
enum TVXAction : i32 {
  ACTION_NONE = 0,
  ACTION_UNDO = 1,
  ACTION_REDO = 2,
  ACTION_BRUSH_MINUS = 3,
  ACTION_BRUSH_PLUS = 4,
  ACTION_TOOL_PREV = 5,
  ACTION_TOOL_NEXT = 6,
  ACTION_TOOL_UP = 7,
  ACTION_TOOL_DOWN = 8,
  ACTION_TOOL1 = 9,  // tool1 .. tool9 are 9 .. 17
  ACTION_TOOL10 = 18,
  ACTION_TOOL_DEFAULT = 19,
  ACTION_DEL_OBJECTS = 20,
  ACTION_OBJ_PROPS = 21,
  ACTION_TOGGLE_WND = 22,
  ACTION_NEXT_WND = 23,
  ACTION_PREV_WND = 24,
  ACTION_COMPILE_SCRIPT = 25,
  ACTION_YES = 26,
  ACTION_NO = 27,
};

ZV_ERROR_WORD(ERR_ACT_UNKNOWN_ACTION, "ACT_UNKNOWN_ACTION");
ZV_ERROR_WORD(ERR_ACT_UNKNOWN_KEY, "ACT_UNKNOWN_KEY");
ZV_ERROR_WORD(ERR_ACT_ALREADY_USED_SHORTCUT, "ACT_ALREADY_USED_SHORTCUT");

// The action number of a word (case ignored), 0 for none.
i32 ActionFromName(const char* word);
// The virtual-key code of a key name (case ignored), 0 for none.
u16 KeyFromName(const char* name);

// The editor's keyboard shortcuts, read from "data/vxAction.xml": "shortcut"
// elements with the attributes "ctrl", "alt", "shift" ("yes", "on" or "1"
// switch a modifier on), "key" (a single character, a decimal virtual-key
// code of two or more digits, or a key name) and "action" (an action word).
// A bad or repeated shortcut is skipped; the first binding of a key stays.
class TVXActionShortcuts : public CXmlHandler {
 public:
  TVXActionShortcuts() = default;
  TVXActionShortcuts(const TVXActionShortcuts&) = delete;
  TVXActionShortcuts& operator=(const TVXActionShortcuts&) = delete;
  ~TVXActionShortcuts() = default;

  // Empties the table, then reads the file; a missing or malformed file
  // leaves the table empty and answers the reader's error.
  [[nodiscard]] TErrorId Load(const char* path);
  void Clear();
  bool IsLoaded() const { return loaded; }
  // The action bound to the key, 0 for none.
  i32 Find(u32 modifiers, u16 code) const;
  // The error word of the last shortcut element read (null when it was taken).
  TErrorId GetLastElementError() const { return lastElementError; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  TErrorId ReadShortcut(const TXmlElement& element);

  std::map<std::pair<u32, u16>, i32> table;
  bool loaded = false;
  TErrorId lastElementError = nullptr;
};

// The program's one table; empty until a game loads it.
extern TVXActionShortcuts g_ActionShortcuts;

// Loads g_ActionShortcuts from path (a failure is only traced).
void LoadActionShortcuts(const char* path);

// The modifier word of the keys held, as the OS application reports them.
u32 ActionModifiers(COSApp* app);
// The action of a key message: only key-up (0x202) answers. Our key messages
// carry the virtual key in the high and the character in the low 16 bits of
// the first parameter; the character binding is looked up first.
i32 FindAction(u32 message, std::uintptr_t first, std::uintptr_t second, u32 modifiers);

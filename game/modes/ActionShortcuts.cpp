/*
 * Turns key releases into editor actions through one map from a modifier word and a key code to an
 * action number. Loading has the XML reader call back for each element, and ReadShortcut
 * translates its words into a map entry. At a key-up, FindAction takes the message and a modifier
 * word as ActionModifiers builds it, and tries the character bindings before the virtual key. Both
 * sides mark characters with ACTION_MOD_CHARACTER and must go on doing so alike, or bound
 * characters are no longer found.
 */
#include "game/modes/ActionShortcuts.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"
#include "zovm/base/SyncGuard.h"

TVXActionShortcuts g_ActionShortcuts;

namespace {

struct TNamed {
  const char* name;
  i32 value;
};

constexpr TNamed ACTION_NAMES[] = {
    {"undo", ACTION_UNDO},
    {"redo", ACTION_REDO},
    {"brushminus", ACTION_BRUSH_MINUS},
    {"brushplus", ACTION_BRUSH_PLUS},
    {"toolprev", ACTION_TOOL_PREV},
    {"toolnext", ACTION_TOOL_NEXT},
    {"toolup", ACTION_TOOL_UP},
    {"tooldown", ACTION_TOOL_DOWN},
    {"tool10", ACTION_TOOL10},
    {"tooldefault", ACTION_TOOL_DEFAULT},
    {"delobjects", ACTION_DEL_OBJECTS},
    {"objprops", ACTION_OBJ_PROPS},
    {"togglewnd", ACTION_TOGGLE_WND},
    {"nextwnd", ACTION_NEXT_WND},
    {"prevwnd", ACTION_PREV_WND},
    {"compilescript", ACTION_COMPILE_SCRIPT},
    {"yes", ACTION_YES},
    {"no", ACTION_NO},
};

// Values are virtual-key codes, the same numbers that key messages carry in their high 16 bits.
constexpr TNamed KEY_NAMES[] = {
    {"enter", 0x0D}, {"space", 0x20},  {"up", 0x26},     {"esc", 0x1B},      {"down", 0x28},
    {"del", 0x2E},   {"left", 0x25},   {"insert", 0x2D}, {"right", 0x27},    {"back", 0x08},
    {"end", 0x23},   {"tab", 0x09},    {"home", 0x24},   {"pageup", 0x21},   {"pagedown", 0x22},
};

constexpr u16 KEY_F1 = 0x70;

// Any other word, and null, counts as off.
bool ModifierOn(const char* value) {
  return value && (StrICmp(value, "yes") == 0 || StrICmp(value, "on") == 0 || std::strcmp(value, "1") == 0);
}

bool AllDigits(const char* text) {
  // Empty text is refused, so a bare "f" does not pass for a function key.
  if (!*text) return false;
  for (const char* c = text; *c; ++c) {
    // The cast matters: isdigit is undefined for negative values, which a plain char above 127 can
    // have.
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  }
  return true;
}

}  // namespace

i32 ActionFromName(const char* word) {
  if (!word) return ACTION_NONE;
  for (const TNamed& named : ACTION_NAMES) {
    if (StrICmp(word, named.name) == 0) return named.value;
  }
  // tool1 .. tool9: one digit and nothing after it.
  if (StrNICmp(word, "tool", 4) == 0 && word[4] >= '1' && word[4] <= '9' && word[5] == 0) {
    // "tool3" gives 9 + 2 = 11. "tool10" has a second digit and is found in the table above
    // instead.
    return ACTION_TOOL1 + (word[4] - '1');
  }
  return ACTION_NONE;
}

u16 KeyFromName(const char* name) {
  if (!name) return 0;
  for (const TNamed& named : KEY_NAMES) {
    if (StrICmp(name, named.name) == 0) return static_cast<u16>(named.value);
  }
  if ((name[0] == 'f' || name[0] == 'F') && AllDigits(name + 1)) {
    // strtol stops at the largest long on overflow, so an endless number fails the range check.
    // "f5" gives 0x70 + 5 - 1 = 0x74.
    const long number = std::strtol(name + 1, nullptr, 10);
    // "f1" .. "f10", written without leading zeros.
    if (number >= 1 && number <= 10 && name[1] != '0') return static_cast<u16>(KEY_F1 + number - 1);
  }
  return 0;
}

TErrorId TVXActionShortcuts::Load(const char* path) {
  Clear();
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  TErrorId err = reader.ParseFile(path, 2048);
  // Shortcuts read before the error are already in the table; clearing again drops them, so no
  // half-read set is used.
  if (err) {
    Clear();
    return err;
  }
  loaded = true;
  return nullptr;
}

void TVXActionShortcuts::Clear() {
  table.clear();
  loaded = false;
}

i32 TVXActionShortcuts::Find(u32 modifiers, u16 code) const {
  // The modifier word must match exactly; trying a key without Shift is up to FindAction.
  auto found = table.find({modifiers, code});
  return found == table.end() ? ACTION_NONE : found->second;
}

void TVXActionShortcuts::OnStartElement(CXmlReader&, TXmlElement& element) {
  if (!element.name || StrICmp(element.name, "shortcut") != 0) return;
  // The reader does not pass an element's error on: a bad shortcut is skipped.
  lastElementError = ReadShortcut(element);
}

void TVXActionShortcuts::OnEndElement(CXmlReader&, TXmlElement&) {}

TErrorId TVXActionShortcuts::ReadShortcut(const TXmlElement& element) {
  u32 modifiers = 0;
  const char* key = "";
  const char* action = "";
  // Attributes may come in any order, and a repeated one overrides the earlier: a later ctrl="no"
  // takes the bit out again.
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& attribute = element.attributes[i];
    if (!attribute.name || !attribute.value) continue;
    if (StrICmp(attribute.name, "ctrl") == 0) {
      modifiers = ModifierOn(attribute.value) ? modifiers | ACTION_MOD_CTRL : modifiers & ~ACTION_MOD_CTRL;
    } else if (StrICmp(attribute.name, "alt") == 0) {
      modifiers = ModifierOn(attribute.value) ? modifiers | ACTION_MOD_ALT : modifiers & ~ACTION_MOD_ALT;
    } else if (StrICmp(attribute.name, "shift") == 0) {
      modifiers = ModifierOn(attribute.value) ? modifiers | ACTION_MOD_SHIFT : modifiers & ~ACTION_MOD_SHIFT;
    } else if (StrICmp(attribute.name, "key") == 0) {
      key = attribute.value;
    } else if (StrICmp(attribute.name, "action") == 0) {
      action = attribute.value;
    }
  }
  const i32 number = ActionFromName(action);
  if (number == ACTION_NONE) return ERR_ACT_UNKNOWN_ACTION;

  u32 code = 0;
  const std::size_t length = std::strlen(key);
  // Two digits or more make a key code, so "13" is Enter while "5" is the character. The mask
  // keeps the low 16 bits: "65601" ends as 65.
  if (length >= 2 && AllDigits(key)) {
    // Cut to 16 bits; a long run of digits must not overflow on the way.
    for (const char* c = key; *c; ++c) code = (code * 10 + static_cast<u32>(*c - '0')) & 0xFFFF;
  } else if (length == 1) {
    code = static_cast<u16>(static_cast<i16>(static_cast<signed char>(key[0])));
    // Characters and virtual keys share numbers: "." and the Delete key are both 0x2E. This bit
    // keeps their bindings apart.
    modifiers |= ACTION_MOD_CHARACTER;
  } else {
    code = KeyFromName(key);
    if (!code) return ERR_ACT_UNKNOWN_KEY;
  }
  // emplace does not overwrite, so a repeated key reports an error and leaves the earlier binding
  // in place.
  if (!table.emplace(std::make_pair(modifiers, static_cast<u16>(code)), number).second) {
    return ERR_ACT_ALREADY_USED_SHORTCUT;
  }
  return nullptr;
}

void LoadActionShortcuts(const char* path) {
  if (TErrorId err = g_ActionShortcuts.Load(path)) {
    // Traced only: nothing is shown to the player.
    DebugTrace("\nError loading action shortcuts - %s\n", err);
  }
}

u32 ActionModifiers(COSApp* app) {
  // Without an application no modifier counts as held.
  if (!app) return 0;
  u32 modifiers = 0;
  if (app->IsKeyDown(VKEY_CONTROL)) modifiers |= ACTION_MOD_CTRL;
  if (app->IsKeyDown(VKEY_MENU)) modifiers |= ACTION_MOD_ALT;
  if (app->IsKeyDown(VKEY_SHIFT)) modifiers |= ACTION_MOD_SHIFT;
  return modifiers;
}

i32 FindAction(u32 message, std::uintptr_t first, std::uintptr_t, u32 modifiers) {
  if (message != UIM_KEYUP) return ACTION_NONE;
  const u16 character = static_cast<u16>(first & 0xFFFF);
  const u16 virtualKey = static_cast<u16>((first >> 16) & 0xFFFF);
  if (character) {
    // Ctrl turns a letter into its control character, and a key's release
    // may carry the capital: the binding names the letter in either case.
    // Shift is part of a character ("+" on most keyboards), so a character
    // bound without it is found with it too.
    u16 shown = (modifiers & ACTION_MOD_CTRL) && character >= 1 && character <= 26
                    ? static_cast<u16>('a' + character - 1)
                    : character;
    // Ctrl+Z may arrive as character 26: shown becomes 'a' + 25 = 'z', and this is 'Z'. Characters
    // that are not letters stay the same, and the second try merely repeats the first.
    const u16 otherCase = shown >= 'a' && shown <= 'z'   ? static_cast<u16>(shown - 'a' + 'A')
                          : shown >= 'A' && shown <= 'Z' ? static_cast<u16>(shown - 'A' + 'a')
                                                         : shown;
    // The held modifiers go first, so a binding that names Shift wins over one that does not. With
    // Ctrl and Shift down the words tried are 5, then 1.
    for (const u32 mods : {modifiers, modifiers & ~ACTION_MOD_SHIFT}) {
      for (const u16 c : {shown, otherCase}) {
        if (i32 action = g_ActionShortcuts.Find(mods | ACTION_MOD_CHARACTER, c)) return action;
      }
    }
  }
  // Reached when there is no character or none of its bindings fits. Shift is not dropped here: a
  // virtual key needs exactly the modifiers it was bound with.
  return g_ActionShortcuts.Find(modifiers, virtualKey);
}

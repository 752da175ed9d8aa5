/*
 * Reads key and watch elements from XML and runs the statements bound to keys. Both loaders feed
 * the same element callback, and neither empties the shared key map first, so a second load adds
 * to the first or replaces single keys. A key's statement is kept as text and compiled at each
 * press, whereas a watch is compiled while loading, so its script class must already be in the
 * registry by then.
 */
#include "game/services/DebugBindings.h"

#include <algorithm>
#include <cstring>

#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CXmlReader.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 XML_CHUNK = 0x8000;
constexpr const char* WATCH_SIGNATURE = "str OUT, Obj this";
constexpr i32 WATCH_FLAGS = static_cast<i32>(0x80000000u);
constexpr u32 WATCH_STATE = 2;

std::map<u16, std::string>& Bindings() {
  static std::map<u16, std::string> bindings;
  return bindings;
}

struct TKeyName {
  const char* name;
  u16 code;
};

constexpr TKeyName KEY_NAMES[] = {
    {"F1", 0x70},  {"F2", 0x71},  {"F3", 0x72},  {"F4", 0x73},  {"F5", 0x74},  {"F6", 0x75},        {"F7", 0x76},
    {"F8", 0x77},  {"F9", 0x78},  {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B}, {"Pause", 0x13},     {"Add", 0x6B},
    {"Sub", 0x6D}, {"Mul", 0x6A}, {"Del", 0x2E}, {"Ins", 0x2D}, {"D", 0x44},   {"Backspace", 0x08}, {"Tab", 0x09},
};

// The element's attributes the file knows; file, when readable, replaces script.
struct TBindingAttributes {
  std::string id;
  std::string script;
  std::string className;
  std::string slot;
  // Set only when the attribute is present, so that InstallWatch drops a watch without a slot
  // before it parses a number.
  bool hasSlot = false;
};

// Attribute names match without regard to case, unknown ones are skipped, and of a repeated one
// the last counts.
TBindingAttributes ReadAttributes(const TXmlElement& element) {
  TBindingAttributes read;
  std::string file;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& a = element.attributes[i];
    if (StrICmp(a.name, "id") == 0) {
      read.id = a.value;
    } else if (StrICmp(a.name, "script") == 0) {
      read.script = a.value;
    } else if (StrICmp(a.name, "file") == 0) {
      file = a.value;
    } else if (StrICmp(a.name, "class") == 0) {
      read.className = a.value;
    } else if (StrICmp(a.name, "slot") == 0) {
      read.slot = a.value;
      read.hasSlot = true;
    }
  }
  // Done after the loop so that the file wins over an inline script whichever attribute comes
  // first. When the file cannot be read, the inline text stays.
  if (!file.empty()) {
    u32 size = 0;
    if (char* text = FileReadAll(file.c_str(), nullptr, &size)) {
      read.script.assign(text, size);
      GetDefaultPtrPool()->Free(text);
    }
  }
  return read;
}

// Every check and the compilation come before the slot is touched, so a watch that fails leaves
// the class with the value it had.
void InstallWatch(const TBindingAttributes& watch) {
  i32 slot = -1;
  if (!watch.hasSlot || XmlParseInt(watch.slot.c_str(), slot) || slot < 0 || slot >= static_cast<i32>(CLASS_VALUES)) {
    return;
  }
  CVXScriptClass* scriptClass = g_SCRegistry ? g_SCRegistry->FindClass(watch.className.c_str()) : nullptr;
  if (!scriptClass) return;
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(watch.script.c_str(), WATCH_SIGNATURE, &size);
  if (!block) return;
  TClassValue& value = scriptClass->values[static_cast<size_t>(slot)];
  // Only a script the slot owns is freed here. Setting ownsScript below lets a later watch on the
  // same slot free this block in turn.
  if (value.script && value.ownsScript) ScriptBlockFree(value.script);
  value.script = block;
  value.ownsScript = 1;
  value.flags = WATCH_FLAGS;
  value.state = WATCH_STATE;
  // A class that already has interface flags keeps them unchanged.
  if (scriptClass->interfaceFlags == 0) scriptClass->interfaceFlags = static_cast<i32>(CLASS_IFACE_THUMB);
}

}  // namespace

// The answer 0 doubles as "no such key": "F1" gives 0x70, while "f1" gives 0 and its binding is
// dropped by the element callback.
u16 DebugKeyCode(const char* name) {
  if (!name) return 0;
  for (const TKeyName& key : KEY_NAMES) {
    if (std::strcmp(key.name, name) == 0) return key.code;
  }
  return 0;
}

const std::map<u16, std::string>& DebugKeyBindings() { return Bindings(); }

void OnDebugBindingElement(CXmlReader&, TXmlElement& element, int start) {
  if (!start || !element.name) return;
  if (StrICmp(element.name, "key") == 0) {
    const TBindingAttributes key = ReadAttributes(element);
    if (const u16 code = DebugKeyCode(key.id.c_str())) Bindings()[code] = key.script;
  } else if (StrICmp(element.name, "watch") == 0) {
    InstallWatch(ReadAttributes(element));
  }
}

TErrorId LoadDebugBindings(const char* path) {
  CXmlReader reader(&OnDebugBindingElement, GetDefaultPtrPool(), false);
  return reader.ParseFile(path, XML_CHUNK);
}

TErrorId ReadDebugBindings(CFile& file) {
  CXmlReader reader(&OnDebugBindingElement, GetDefaultPtrPool(), false);
  // The reader takes four chunks at once: what is left of a file shorter
  // than a chunk is read whole by a chunk of its own size.
  const u32 position = file.GetPosition();
  // A position at or past the end gives 0; the plain unsigned subtraction could wrap to a huge
  // size.
  const u32 left = file.GetSize() > position ? file.GetSize() - position : 0;
  // With 100 bytes left the chunk is 101, with none left it is 1, and from 0x7FFF bytes on it is
  // the full 0x8000. It is thus never 0.
  return reader.Parse(file, std::min(left, XML_CHUNK - 1) + 1);
}

void RunKeyBoundScript(u16 virtualKey) {
  // Every machine of a network game runs one simulation: a statement run on
  // one of them alone (explore the map, change players) would split them.
  if (g_ConsoleGame->IsNetworkGame()) return;
  const auto it = Bindings().find(virtualKey);
  if (it == Bindings().end()) return;
  // A copy: the statement may load the bindings again.
  const std::string text = it->second;
  i32 size = 0;
  TScriptBlock* block = ScriptCompile(text.c_str(), "void", &size);
  if (!block) {
    g_NotificationParts->PrintConsole("error in key-bound script: '" + text + "'");
    return;
  }
  // The header tells whether the statement may have to wait; only then does it need a map's
  // thread.
  if (ScriptBlockReadHeader(block).callsLatent) {
    if (g_CurrentMap) {
      // A map that runs no thread yet gets room for this one (the slot
      // table is sized once, before its first thread).
      if (g_CurrentMap->GetMaxScripts() <= KEY_SCRIPT_THREAD_SLOT && g_CurrentMap->GetThreadTableCount() == 0) {
        g_CurrentMap->SetMaxScripts(KEY_SCRIPT_THREAD_SLOT + 1);
      }
      // Once the thread has started, the block must outlive this call and is not freed here.
      // Without a map, or when the start is refused, the block is freed below and the statement
      // does not run.
      if (!g_CurrentMap->StartBlock(KEY_SCRIPT_THREAD_SLOT, block, true, 0, KEY_SCRIPT_INTERVAL)) return;
    }
    ScriptBlockFree(block);
    return;
  }
  (void)ScriptRunBlock(block);
  ScriptBlockFree(block);
}

void ClearDebugBindings() { Bindings().clear(); }

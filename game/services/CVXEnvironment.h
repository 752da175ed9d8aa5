#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/core/CVXPersistStream.h"
#include "engine/script/ScriptValues.h"
#include "zovm/base/SeamServices.h"

class CHandleObject;

// The game's store of named values that outlive a script: text values under
// text keys, ordered bytewise. One exists while the game data are loaded
// (g_Environment); a saved game carries it. Integers are kept as their
// decimal text and objects as "$$<handle>$$". Values are never removed one
// by one: writing "" keeps the key with an empty value.
class CVXEnvironment : public CVXPersistent {
  ZV_CLASS(CVXEnvironment, CVXPersistent)

 public:
  // Empties the store.
  void Clear() { values.clear(); }
  // Section "environment", tag "properties": the 4-byte "count", then per
  // entry in key order the tags "key" and "value", each a string item
  // "env-item". A load empties the store first; a key read twice keeps its
  // later value.
  void Persist(CVXPersistStream& stream) override;
  // Empties the store and reads a game folder's initial environment
  // ("CurrentGame/env.42") through a load stream: a missing file leaves it
  // empty; any other failure leaves it empty and answers the stream's error.
  [[nodiscard]] TErrorId LoadInitial(const char* path);

  // Every key below is made full by EnvMakeKey first (relative keys take the
  // running script's label).
  void WriteString(const char* key, const char* value);
  void WriteInt(const char* key, i32 value);
  // "" when the key is absent; never creates an entry.
  std::string ReadString(const char* key) const;
  // The decimal prefix of the value (0 when absent).
  i32 ReadInt(const char* key) const;
  void WriteStringS(const std::string& key, const std::string& value);
  void WriteIntS(const std::string& key, i32 value);
  std::string ReadStringS(const std::string& key) const;
  i32 ReadIntS(const std::string& key) const;

  // Full keys as they are (no label applied).
  void SetRaw(const std::string& fullKey, const std::string& value) { values[fullKey] = value; }
  const std::string* FindRaw(const std::string& fullKey) const;

  // Ordered bytewise: std::string compares its characters as unsigned bytes.
  std::map<std::string, std::string> values;
};

// The one environment while the game data are loaded, else null.
extern CVXEnvironment* g_Environment;

// The full key: the key itself when it starts with "/" or no label is given,
// else the label followed directly by the key.
std::string EnvMakeKey(const char* key, const char* label);
std::string EnvMakeKeyS(const std::string& key, const char* label);
// The label of the script interpreter running now, null outside a script or
// for an interpreter without one.
const char* EnvRunningLabel();

// The decimal prefix of a text: blanks skipped, an optional sign, digits up
// to the first other character; 0 without digits (saturated at the i32 limits).
i32 EnvDecimalPrefix(std::string_view text);
// An object value: "$$<handle>$$" (65535 for the null reference).
std::string EnvObjectText(const TScriptObjRef& ref);
// The reference an object value names: the null reference unless the text is
// "$$" and a number within 0..65535 (what follows is ignored) naming a live
// handle; offset 0.
TScriptObjRef EnvObjectOf(std::string_view text);

// Keys of game objects (absolute): "/<map>/Settlement<id>/<key>",
// "/<map>/Settlement<id>/Bld<handle>/<key>", "/<map>/Player<n>/<key>".
std::string EnvSettlementKey(const std::string& map, i32 settlementId, const std::string& key);
std::string EnvBuildingKey(const std::string& map, i32 settlementId, THandle building, const std::string& key);
std::string EnvPlayerKey(const std::string& map, i32 player, const std::string& key);

// The listing: per passing entry in key order `key = "value"` and CR LF.
// Mode 0 passes keys that begin with the filter (an empty filter: every
// non-empty key); mode 1 entries whose key or value contains it.
inline constexpr i32 ENV_LIST_PREFIX = 0;
inline constexpr i32 ENV_LIST_CONTAINS = 1;
std::string EnvListText(const CVXEnvironment& env, std::string_view filter, i32 mode);
// Appends the crash report's section of the environment (nothing without one).
void EnvDump();
// The crash handler's section function (see CrashHandlerAddSection).
void EnvCrashSection(void* context);

// The next item of a comma list from position: commas skipped, the item up
// to the next comma or the end, blanks around it removed; position moves past
// that comma. When nothing but commas remains (or position is past the end or
// already -1): "" and position -1.
std::string NextListItem(std::string_view list, i32& position);

// What the store needs of the running game. The game registers it while it
// lives; without one the defaults answer.
class IVXEnvironmentGame {
 public:
  virtual ~IVXEnvironmentGame() = default;
  // The current map's name (the "name" of the game's "Map" scope). Default: "".
  virtual std::string MapName() { return {}; }
  // The id of a settlement object; false for anything else. Default: false.
  virtual bool SettlementIdOf(CHandleObject* object, i32& id) {
    (void)object;
    (void)id;
    return false;
  }
  // A building's settlement id; false for anything that is no building, or a
  // building without a settlement. Default: false.
  virtual bool BuildingSettlementIdOf(CHandleObject* object, i32& id) {
    (void)object;
    (void)id;
    return false;
  }
  // A command of data/commands by name: its "param" list and "method".
  // Default: none.
  virtual bool FindCommand(const std::string& name, std::string& param, std::string& method) {
    (void)name;
    (void)param;
    (void)method;
    return false;
  }
  // The listings of EnvList and EnvFind in a dialog titled "Environment":
  // its id (never 0), 0 when there is nowhere to show one. Default: 0.
  virtual u32 ShowListing(const std::string& text) {
    (void)text;
    return 0;
  }
  // Whether the user has answered the listing's dialog (or it went).
  // Default: true.
  virtual bool ListingAnswered(u32 id) {
    (void)id;
    return true;
  }
  // Closes the listing's dialog; nothing for an id that names none.
  virtual void CloseListing(u32 id) { (void)id; }
};
extern TService<IVXEnvironmentGame> g_EnvironmentGame;

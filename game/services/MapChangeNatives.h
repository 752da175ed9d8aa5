#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "zovm/base/SeamServices.h"

class CTranslationTable;

// What the map-change, saving and translation functions ask of the game of
// the moment. Without a registration there is no game: no map name, no
// adventure (the adventure functions return at once), no profile folder.
class IVXAdventureScripts {
 public:
  virtual ~IVXAdventureScripts() = default;
  // The current map's name (its folder name in the game).
  virtual std::string MapName() { return {}; }
  // Whether the running game is an adventure.
  virtual bool IsAdventure() { return false; }
  // The adventure's maps as (map folder, map name), in folder order.
  virtual std::vector<std::pair<std::string, std::string>> AdventureMaps() { return {}; }
  // Asks the main loop to move the adventure to the map folder; the party
  // arrives at entry.
  virtual void RequestMapChange(const std::string& folder, const std::string& entry) {
    (void)folder;
    (void)entry;
  }
  // A word that changes whenever the adventure has entered another map.
  virtual u32 MapChangeWord() { return 0; }
  // The current player profile's folder ("profiles/<name>"), empty for none.
  virtual std::string ProfileFolder() { return {}; }
  // Asks the main loop to save the game at path.
  virtual void RequestSave(const std::string& path) { (void)path; }
  // Whether a save asked for is still waiting for the main loop.
  virtual bool SavePending() { return false; }
  // 1 spring, 2 autumn, 3 winter.
  virtual void SetNextSeason(i32 season) { (void)season; }
};
extern TService<IVXAdventureScripts> g_AdventureScripts;

// The season number of SetNextSeason's word ("winter" 3, "autumn" 2,
// "spring" 1, letter case ignored); 0 for any other word.
i32 ScriptSeasonOf(const std::string& word);

// The adventure save file of a script's name in the profile folder:
// folder + "/" + name + ".adv". Empty when there is no profile folder or
// the name is not a plain file name (empty, ".", "..", a "/", "\" or ":",
// a control character, longer than 255 bytes): a map's script cannot write
// outside the profile.
std::string AdventureSaveFile(const std::string& profileFolder, const std::string& name);

// Translate: the game table's translation of key in context; when that is
// key itself, the adventure table's. Empty without a game table.
std::string TranslateScriptText(CTranslationTable* game, CTranslationTable* adventure, const std::string& key,
                                const std::string& context);
// Translatef: fmt formatted through the game table, or through the
// adventure table when the game table gives fmt back; %s1..%s3 take the
// texts (translated too). Empty without a game table. No length limit: the
// result grows as far as the texts make it.
std::string TranslateScriptFormat(CTranslationTable* game, CTranslationTable* adventure, const std::string& fmt,
                                  const std::vector<std::string>& texts);

// MapName, ChangeMap and SaveAdventure (latent), SetNextSeason, Translate
// and Translatef (three forms). Registration errors land in the tables'
// state. Answers 0.
i32 RegisterMapChangeBindings(CScriptVM& vm);
// WaitForMapChange (latent, 4 state bytes), registered apart with the
// second group of miscellaneous functions. Answers 0.
i32 RegisterWaitForMapChangeBinding(CScriptVM& vm);

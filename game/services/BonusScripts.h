#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Forward.h"
#include "engine/script/CVXScriptable.h"

// A handicap bonus a player can be given before a game: a script of
// "Data/BonusScripts". A settings record's bonus index is a position in
// the list ListBonusScripts makes.
struct TBonusScript {
  std::string name;  // translated display name
  std::string path;  // "Data/BonusScripts/<file>"
};

// Every "*.vs" file of "Data/BonusScripts" (the text after the first "."
// in any case), sorted by its name up to the first "." (every upper-case
// letter after the first character lowered unless it follows a blank),
// bytes compared unsigned, equal names by file name, so every machine lists
// the same order; the shown name drops the text up to its first blank and is
// translated ("%s1"). So "01 FAST BUILD.vs" sorts as "01 Fast Build" and
// shows "Fast Build".
std::vector<TBonusScript> ListBonusScripts();

// The signature every bonus script is compiled with.
inline constexpr char BONUS_SCRIPT_SIGNATURE[] = "void, Settlement set, int playerid";
// The players that may have a bonus: indices 0..7.
inline constexpr i32 BONUS_PLAYERS = 8;

// What the game settings say of one of the first eight players.
struct TBonusChoice {
  i32 bonusindex = -1;  // a position in ListBonusScripts, -1 none
  bool active = false;  // the player takes part in the game
};
// A settlement whose central building is a town hall, in the map's
// settlement order.
struct TBonusTownhall {
  i32 owner = -1;  // player index
  THandle settlement = HANDLE_NONE;
};

// The bonus scripts of a game: thread slot p runs the bonus of player p
// once. Class number 81.
class CVXPlayerBonus : public CVXScriptable {
  ZV_CLASS(CVXPlayerBonus, CVXScriptable)

 public:
  // The blank object of a load.
  CVXPlayerBonus() = default;
  // On the game's synchronised manager with BONUS_PLAYERS slots (no handle).
  explicit CVXPlayerBonus(ThreadManager* threadManager);

  // Runs the chosen bonuses once: each player of 0..7 with a town hall gets
  // its bonus with the first town hall settlement in map order; each other
  // active player gets it without a settlement. A bonus index out of the
  // list is ignored.
  void ApplyBonuses(std::span<const TBonusChoice, BONUS_PLAYERS> choices, std::span<const TBonusTownhall> townhalls);
  // Compiles the script (once per path) and starts it in the player's slot
  // with the settlement (HANDLE_NONE: the null one) and the player's number.
  // A compile failure is logged ("Error compiling bonus script %s") and starts
  // nothing. A player outside 0..7 starts nothing.
  void RunBonusScript(i32 player, const std::string& path, THandle settlement);

  // Section "compiledscripts" ("properties" with "count", then a tag
  // "object" with "bonusscript" per path); a load compiles each again
  // (INVALIDFORMAT when one does not compile) before the scriptable part.
  void Persist(CVXPersistStream& stream) override;

  const std::vector<std::string>& GetCompiledScripts() const { return compiledScripts; }

 private:
  std::vector<std::string> compiledScripts;
};

// The game's bonus scripts while its world exists; null otherwise.
extern CVXPlayerBonus* g_PlayerBonus;

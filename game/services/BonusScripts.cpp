/*
 * Lists the bonus scripts of a folder in an order that does not depend on the machine, and runs
 * the chosen ones for the players of a game. ApplyBonuses builds the list, turns each player's
 * index into a path and hands it to RunBonusScript, which compiles the script and starts it in the
 * thread slot numbered like the player. Paths that compiled are remembered, so that Persist can
 * save them and a load can compile them again. An index is a position in the sorted list, so it
 * means the same script only while the folder holds the same files.
 */
#include "game/services/BonusScripts.h"

#include <algorithm>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptTypes.h"
#include "engine/script/ScriptValues.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/ServiceLog.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

CVXPlayerBonus* g_PlayerBonus = nullptr;

namespace {

constexpr char BONUS_FOLDER[] = "Data/BonusScripts";
// A list entry's display name and path each fit 256 bytes.
constexpr u32 BONUS_TEXT_SIZE = 256;
// Every thread runs its next slice this long after the last (game time).
constexpr i32 BONUS_INTERVAL = 100;

// The part after the first "." is "vs" in any case.
bool IsBonusFileName(const std::string& name) {
  const size_t dot = name.find('.');
  // The first dot decides: "a.b.vs" is refused, because the text after it is "b.vs", four bytes
  // and not two.
  if (dot == std::string::npos || name.size() - dot - 1 != 2) return false;
  return (name[dot + 1] == 'v' || name[dot + 1] == 'V') && (name[dot + 2] == 's' || name[dot + 2] == 'S');
}

// "01 FAST BUILD" -> "01 Fast Build".
std::string BonusSortName(const std::string& stem) {
  std::string out = stem;
  for (size_t i = 1; i < out.size(); ++i) {
    // A capital after a digit or a hyphen is lowered too, as only a blank protects it: "A-TEAM"
    // becomes "A-team".
    if (out[i] >= 'A' && out[i] <= 'Z' && out[i - 1] != ' ') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

bool BonusBytesBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

}  // namespace

std::vector<TBonusScript> ListBonusScripts() {
  std::vector<TBonusScript> list;
  TFindData find;
  if (!FileFindFirst(find, BONUS_FOLDER)) {
    do {
      if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY) != 0) continue;
      // sizeof counts the folder's terminator, which makes up for the "/" added below: 18 + 237 is
      // 255 and passes, giving a path of 255 bytes plus its own terminator; a file name of 238
      // bytes is left out.
      const std::string file = find.name;
      // Names that do not fit an entry's fields are left out.
      if (!IsBonusFileName(file) || file.size() + sizeof BONUS_FOLDER >= BONUS_TEXT_SIZE) continue;
      list.push_back(TBonusScript{BonusSortName(file.substr(0, file.find('.'))), std::string(BONUS_FOLDER) + "/" + file});
    } while (!FileFindNext(find));
    (void)FileFindClose(find);
  }
  // Settings keep positions in this list: equal names order by their file
  // names, so the order never depends on how the folder was listed.
  std::sort(list.begin(), list.end(), [](const TBonusScript& a, const TBonusScript& b) {
    if (a.name != b.name) return BonusBytesBefore(a.name, b.name);
    return BonusBytesBefore(a.path, b.path);
  });
  // The leading number and the untranslated name have served the sort by now. Stripped or
  // translated earlier, they would let the language change the order.
  for (TBonusScript& entry : list) {
    const size_t blank = entry.name.find(' ');
    if (blank != std::string::npos) entry.name.erase(0, blank + 1);
    if (g_GameTranslationTable) {
      char shown[BONUS_TEXT_SIZE];
      entry.name = g_GameTranslationTable->Format(shown, sizeof shown, "%s1", entry.name.c_str());
    }
  }
  return list;
}

CVXPlayerBonus::CVXPlayerBonus(ThreadManager* threadManager) : CVXScriptable(threadManager, THandleKind::NONE, true) {
  // RunBonusScript uses the player index as the slot, so each of 0..7 needs one.
  SetMaxScripts(BONUS_PLAYERS);
}

void CVXPlayerBonus::ApplyBonuses(std::span<const TBonusChoice, BONUS_PLAYERS> choices,
                                  std::span<const TBonusTownhall> townhalls) {
  const std::vector<TBonusScript> list = ListBonusScripts();
  auto chosen = [&](i32 player) -> const TBonusScript* {
    const i32 index = choices[static_cast<size_t>(player)].bonusindex;
    // An index of -1 or past the end gives null, which means no bonus. The pointer is good only
    // while this call's list lives.
    return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
  };
  std::array<bool, BONUS_PLAYERS> handled{};
  for (const TBonusTownhall& hall : townhalls) {
    // The first hall of an owner counts: with owners 2, 9, 2 the first serves player 2, the second
    // is out of range and the third is passed over. The active flag is not asked here.
    if (hall.owner < 0 || hall.owner >= BONUS_PLAYERS || handled[static_cast<size_t>(hall.owner)]) continue;
    handled[static_cast<size_t>(hall.owner)] = true;
    if (const TBonusScript* bonus = chosen(hall.owner)) RunBonusScript(hall.owner, bonus->path, hall.settlement);
  }
  for (i32 player = 0; player < BONUS_PLAYERS; ++player) {
    if (handled[static_cast<size_t>(player)] || !choices[static_cast<size_t>(player)].active) continue;
    if (const TBonusScript* bonus = chosen(player)) RunBonusScript(player, bonus->path, HANDLE_NONE);
  }
}

// The script counts players from 1, so index 0 is passed on as 1.
void CVXPlayerBonus::RunBonusScript(i32 player, const std::string& path, THandle settlement) {
  if (player < 0 || player >= BONUS_PLAYERS || !g_ScriptRegistry) return;
  if (g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), BONUS_SCRIPT_SIGNATURE, false)) {
    ServiceLogLine("Error compiling bonus script %s", path.c_str());
    return;
  }
  // Players may share a script; its path is kept once, and only after it compiled.
  if (std::find(compiledScripts.begin(), compiledScripts.end(), path) == compiledScripts.end()) {
    compiledScripts.push_back(path);
  }
  // A settlement goes to the script as the value of its reference.
  u8 where[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(where, {settlement, 0});
  (void)StartScript(player, path.c_str(), 0, BONUS_INTERVAL,
                    {TScriptArg::Bytes(where, sizeof where), TScriptArg::Int(player + 1)});
}

void CVXPlayerBonus::Persist(CVXPersistStream& stream) {
  {
    CVXPersistSection section(stream, "compiledscripts");
    PersistScriptPaths(stream, compiledScripts, "bonusscript");
  }
  // The paths have to be read before they can be compiled, and this comes before the base class
  // reads its part.
  if (stream.loading) RecompileScriptPaths(compiledScripts, BONUS_SCRIPT_SIGNATURE);
  CVXScriptable::Persist(stream);
}

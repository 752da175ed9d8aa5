#include "game/modes/ComputerPlayerNames.h"

#include <array>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/TextFormat.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Used flags of each people's names; program-wide like the lists.
std::array<std::array<bool, COMPUTER_NAMES_PER_PEOPLE>, NAMED_PEOPLE_COUNT> g_UsedNames{};

constexpr const char* NAME_COUNT_KEYS[NAMED_PEOPLE_COUNT] = {"GaelicNames", "RomanNames", "CarthageNames",
                                                              "IberianNames"};
constexpr char NAME_LETTERS[NAMED_PEOPLE_COUNT] = {'G', 'R', 'C', 'I'};

// The list's name at index, empty when there is none.
std::string ListedName(const CHashIni* constants, i32 people, i32 count, i32 index) {
  if (!constants || index < 0 || index >= count) return {};
  std::string key;
  AppendFormat(key, "%cName%03d", NAME_LETTERS[people], index);
  const char* name = constants->GetString("GamePlay", key.c_str());
  return name ? name : "";
}

// Draws a free index below count: at most one try for each name that can be
// marked, then whatever the next draw gives.
i32 DrawName(i32 people, i32 count, CRandom& random) {
  auto& used = g_UsedNames[static_cast<size_t>(people)];
  for (i32 attempt = 0; attempt < COMPUTER_NAMES_PER_PEOPLE; ++attempt) {
    const i32 index = random.Range(0, count - 1);
    if (index < COMPUTER_NAMES_PER_PEOPLE && !used[static_cast<size_t>(index)]) return index;
  }
  return random.Range(0, count - 1);
}

}  // namespace

void ResetComputerPlayerNames() {
  for (auto& used : g_UsedNames) used.fill(false);
}

std::string GetComputerPlayerName(i32 people, CRandom& random, const CHashIni* constants) {
  std::string name;
  if (people >= 0 && people < NAMED_PEOPLE_COUNT) {
    i32 count = 0;
    if (constants && !constants->GetInt("GamePlay", NAME_COUNT_KEYS[people], count) && count > 0) {
      const i32 index = DrawName(people, count, random);
      if (index < COMPUTER_NAMES_PER_PEOPLE) g_UsedNames[static_cast<size_t>(people)][static_cast<size_t>(index)] = true;
      name = ListedName(constants, people, count, index);
    }
  }
  const char* ai = g_GameTranslationTable ? g_GameTranslationTable->Translate("AI") : "AI";
  name += " (";
  name += ai;
  name += ")";
  return name;
}

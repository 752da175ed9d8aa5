#include "game/services/BonusScripts.h"

#include <algorithm>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char BONUS_FOLDER[] = "Data/BonusScripts";

bool IsScriptName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos || name.size() - dot - 1 != 2) return false;
  return (name[dot + 1] == 'v' || name[dot + 1] == 'V') && (name[dot + 2] == 's' || name[dot + 2] == 'S');
}

// "01 FAST BUILD" -> "01 Fast Build".
std::string BonusSortName(const std::string& stem) {
  std::string out = stem;
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z' && out[i - 1] != ' ') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::vector<TBonusScript> ListBonusScripts() {
  std::vector<TBonusScript> list;
  TFindData find;
  TErrorId err = FileFindFirst(find, BONUS_FOLDER);
  if (!err) {
    do {
      if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY) != 0) continue;
      const std::string file = find.name;
      if (!IsScriptName(file)) continue;
      list.push_back(TBonusScript{BonusSortName(file.substr(0, file.find('.'))), std::string(BONUS_FOLDER) + "/" + file});
    } while (!(err = FileFindNext(find)));
    (void)FileFindClose(find);
  }
  std::stable_sort(list.begin(), list.end(), [](const TBonusScript& a, const TBonusScript& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  for (TBonusScript& entry : list) {
    const size_t blank = entry.name.find(' ');
    if (blank != std::string::npos) entry.name.erase(0, blank + 1);
    if (g_GameTranslationTable && !entry.name.empty()) entry.name = g_GameTranslationTable->Translate(entry.name.c_str());
  }
  return list;
}

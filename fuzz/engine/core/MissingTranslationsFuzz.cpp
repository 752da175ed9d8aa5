// Feeds bytes to the reader of the missing-translations file (a ".loc.xml"
// of "translationtableentry" elements with "text" and "date"), in a folder
// tree in memory: the texts read are each met once; one new key is
// recorded, the file saved and read again to the same entries.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "engine/core/CMissingTranslations.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char MISSING_PATH[] = "missing.loc.xml";
constexpr char NEW_KEY[] = "A key <never> \"seen\" & new";

void MissingCheck(bool ok) {
  if (!ok) __builtin_trap();
}

bool SameEntries(const CMissingTranslations& a, const CMissingTranslations& b) {
  if (a.GetEntries().size() != b.GetEntries().size()) return false;
  for (size_t n = 0; n < a.GetEntries().size(); ++n) {
    const auto& x = a.GetEntries()[n];
    const auto& y = b.GetEntries()[n];
    if (x.text != y.text || x.date != y.date) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) __builtin_trap();
  MissingCheck(FuzzWriteMemoryFile(MISSING_PATH, data, size));
  {
    CMissingTranslations read(MISSING_PATH);
    std::set<std::string> texts;
    for (const auto& entry : read.GetEntries()) MissingCheck(texts.insert(entry.text).second);
    read.Record(NEW_KEY);
    MissingCheck(read.IsChanged() != texts.count(NEW_KEY));
    if (!read.Save()) {
      CMissingTranslations again(MISSING_PATH);
      MissingCheck(SameEntries(read, again));
    }
    read.Forget();
  }
  FuzzClearMemoryFolder("");
  return 0;
}

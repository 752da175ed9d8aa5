// Feeds bytes to the reader of the missing-translation log (a file of
// "translationtableentry" elements with "text" and "date"), in a folder tree
// in memory: one key is touched, the log saved and read again (a tab in a key
// reads back as a space); what was read back saves and reads to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CMissingTranslationLog.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char LOG_PATH[] = "missing.loc.xml";
constexpr char NEW_KEY[] = "A key <never> \"seen\" & new";

void LogCheck(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) __builtin_trap();
  LogCheck(FuzzWriteMemoryFile(LOG_PATH, data, size));
  {
    CMissingTranslationLog read(LOG_PATH);
    LogCheck(!read.IsRefused() || read.GetEntries().empty());
    read.Touch(NEW_KEY);
    LogCheck(read.GetEntries().at(NEW_KEY) == MissingTranslationDate());
    if (!read.Save()) {
      CMissingTranslationLog again(LOG_PATH);
      LogCheck(!again.IsRefused() && again.GetEntries().size() <= read.GetEntries().size());
      LogCheck(again.GetEntries().count(NEW_KEY) == 1);
      LogCheck(!again.Save());
      CMissingTranslationLog third(LOG_PATH);
      LogCheck(third.GetEntries() == again.GetEntries());
    }
    read.Forget();
  }
  FuzzClearMemoryFolder("");
  return 0;
}

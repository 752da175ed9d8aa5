// Feeds bytes as the editor's "sequences.xml" of the current map: the list
// read is saved through the replacing write into the scope's folder, read
// again and written again to the same bytes and records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/tools/Sequences.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "zovm/file/CLog.h"

namespace {

void SequencesCheck(bool ok) {
  if (!ok) __builtin_trap();
}

bool MakeProcessState() {
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) return false;
  return !FileMakeDir("", "CurrentMap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool ready = MakeProcessState();
  if (!ready) __builtin_trap();
  SequencesCheck(FuzzWriteMemoryFile("input.xml", data, size));
  TVXSequenceList read;
  u32 misplaced = 0;
  (void)LoadSequenceInfosFrom(read, "input.xml", &misplaced);
  SequencesCheck(SaveSequenceInfos(read, SEQUENCES_OF_MAP) == nullptr);
  TVXSequenceList again;
  SequencesCheck(LoadSequenceInfos(again, SEQUENCES_OF_MAP, &misplaced) == nullptr);
  SequencesCheck(misplaced == 0 && again.size() == read.size());
  const std::string text = SequencesFileText(again);
  SequencesCheck(text == SequencesFileText(read));
  for (std::size_t i = 0; i < read.size(); ++i) {
    SequencesCheck(again[i].autorunAllowed == read[i].autorunAllowed);
  }
  return 0;
}

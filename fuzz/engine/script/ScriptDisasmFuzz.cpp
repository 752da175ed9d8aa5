// Feeds arbitrary bytes as block code to the disassembler: the single
// instruction decoder at every offset, the DumpCode listing and the whole
// block listing. None of them may read outside the code.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/TScriptBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const u32 codeSize = static_cast<u32>(size);
  char text[SCRIPT_DISASM_TEXT_SIZE];
  for (u32 offset = 0; offset < codeSize; ++offset) {
    (void)ScriptDisasmInstr(data + offset, codeSize - offset, text, sizeof(text));
  }
  ScriptDumpCode(data, codeSize, 0, INT_MAX);
  TScriptBlock* block = ScriptBlockAlloc(codeSize);
  if (!block) return 0;
  TScriptBlockHeader header;
  header.codeSize = codeSize;
  ScriptBlockWriteHeader(block, header);
  if (codeSize) std::memcpy(ScriptBlockCode(block), data, codeSize);
  if (FILE* sink = std::fopen("/dev/null", "w")) {
    ScriptDisassembleBlock(block, sink);
    std::fclose(sink);
  }
  ScriptBlockFree(block);
  return 0;
}

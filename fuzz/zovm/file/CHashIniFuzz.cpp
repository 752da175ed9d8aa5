// Reads bytes as an INI file, looks up every key it found, and checks that
// writing is stable: what was written reads back and writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/zovm/file/IniXmlTestFiles.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

namespace {

// Writes into a file kept for the process: its text keeps its capacity
// between inputs, so a write costs no growing copies.
const std::string& WriteAll(CHashIni& ini, TTestMemoryFile& out) {
  out.written.clear();
  if (ini.Write(&out)) std::abort();
  return out.written;
}

}  // namespace

// Bucket limits the indexes grow to, step by step, as inputs add sections and
// keys (a file's lookups walk chains of a few entries, not of a hundred).
constexpr u32 SECTION_BUCKETS = 251;
constexpr u32 KEY_BUCKETS = 1021;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CHashIni ini(SECTION_BUCKETS, KEY_BUCKETS);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    const char* section = CHashIni::GetSectionName(s);
    // A section name given twice makes two sections; lookups reach the later.
    const bool reachable = ini.FindSection(section) == s;
    for (TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      const char* key = CHashIni::GetKeyName(k);
      if (!*key) continue;
      if (reachable && !ini.GetString(section, key)) std::abort();
      i32 number = 0;
      u32 colour = 0;
      i16 a = 0, b = 0;
      (void)ini.GetInt(section, key, number);
      (void)IniReadColor(ini, section, key, colour);
      (void)IniReadPair(ini, section, key, a, b);
    }
  }
  static TTestMemoryFile firstWrite;
  static TTestMemoryFile secondWrite;
  std::string& first = firstWrite.written;
  (void)WriteAll(ini, firstWrite);
  CHashIni again(SECTION_BUCKETS, KEY_BUCKETS);
  CBufFile reread(reinterpret_cast<u8*>(first.data()), static_cast<u32>(first.size()));
  if (again.Read(&reread)) std::abort();
  if (WriteAll(again, secondWrite) != first) std::abort();
  return 0;
}

// Reads bytes as a dialog file and expands every value of every section
// with the file's first section as constants, then makes the controls of
// the first section's Objects list. A resource cache over a small pack of
// the sample content's control pictures (under "data/ui/controls/") and one
// font ("data/fonts/UiSmall.abcf") lets the readers that follow a picture or
// a font run to their end; other names take the failure paths. Expansion
// must stay within its buffer and end, whatever the constants and
// expressions say. The file is indexed as the dialog loader indexes one (100
// sections, 1000 keys): lookups then walk the chains the game's do, not
// chains of dozens of keys. libFuzzer's entropic schedule is off unless the
// command line asks for it: with the thousands of edges an input reaches, it
// took more time than the target itself. The file's records come from a
// block kept for the process (see TInputArena).
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

constexpr u32 SECTION_BUCKETS = 100;
constexpr u32 KEY_BUCKETS = 1000;

// The pack, mounted under the empty prefix, and the cache, for the life of
// the process (a fuzz target has no other place to keep them).
struct TUiPack {
  TUiPack() {
    // The controls log every picture or font they miss: printed, those
    // lines cost more than the reading.
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "content/packs/data/data/ui/controls", "data/ui/controls/");
    files.push_back({"data/fonts/UiSmall.abcf", "fuzz/corpus/abcf/dejavu8.abcf"});
    if (FuzzMountSourcePack(files, "", bytes)) cache = std::make_unique<TResourceCacheScope>();
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
};

// The INI records of one input, taken one after another from a block kept
// for the process and given back all at once as the input ends: under the
// sanitizer, a heap allocation per line (each new memory while the freed ones
// wait in quarantine) cost more than the reading. Each record keeps the
// sanitizer's checks: its bytes are the only ones open, between poisoned
// headers and gaps, and a freed record is poisoned until the input ends.
class TInputArena final : public CPtrPool {
 public:
  // More than the records of the largest input need (some 5 MiB for 65,536
  // lines of a byte each); past it, records come from the heap.
  static constexpr size_t CAPACITY = size_t{8} << 20;

  TInputArena() : block(new u8[CAPACITY]) { ASAN_POISON_MEMORY_REGION(block.get(), CAPACITY); }

  void* Alloc(u32 size) override {
    const size_t need = HEADER + RoundUp(size) + GAP;
    if (need > CAPACITY - used) return GetDefaultPtrPool()->Alloc(size);
    u8* header = block.get() + used;
    used += need;
    WriteHeader(header, {size, LIVE});
    ASAN_UNPOISON_MEMORY_REGION(header + HEADER, size);
    ++live;
    return header + HEADER;
  }
  void* Realloc(void* old, u32 size) override {
    if (!old) return Alloc(size);
    if (!Holds(old)) return GetDefaultPtrPool()->Realloc(old, size);
    void* grown = Alloc(size);
    if (grown) {
      std::memcpy(grown, old, std::min(size, GetSize(old)));
      Free(old);
    }
    return grown;
  }
  // A record freed twice, or a pointer into the block that no Alloc gave,
  // stops the run as the heap's checks would.
  void Free(void* record) override {
    if (!record) return;
    if (!Holds(record)) return GetDefaultPtrPool()->Free(record);
    u8* header = static_cast<u8*>(record) - HEADER;
    const THeader held = ReadHeader(header);
    if (held.state != LIVE) __builtin_trap();
    WriteHeader(header, {held.size, FREED});
    ASAN_POISON_MEMORY_REGION(record, held.size);
    --live;
  }
  u32 GetSize(void* record) override {
    if (!Holds(record)) return GetDefaultPtrPool()->GetSize(record);
    const THeader held = ReadHeader(static_cast<u8*>(record) - HEADER);
    if (held.state != LIVE) __builtin_trap();
    return held.size;
  }
  // Every record is given back (one still held is a leak, stopped here as
  // the leak check would report it): the block is taken again from its start.
  void Reset() {
    if (live != 0) __builtin_trap();
    ASAN_POISON_MEMORY_REGION(block.get(), used);
    used = 0;
  }

 private:
  // Before each record, poisoned but for these reads and writes.
  struct THeader {
    u32 size;
    u32 state;
  };
  static constexpr u32 LIVE = 0x4C495645;
  static constexpr u32 FREED = 0x46524545;
  static constexpr size_t HEADER = 16;
  static constexpr size_t GAP = 16;
  THeader ReadHeader(u8* header) const {
    // A pointer near the block's start has no header inside the block.
    if (header < block.get()) __builtin_trap();
    THeader held;
    ASAN_UNPOISON_MEMORY_REGION(header, sizeof held);
    std::memcpy(&held, header, sizeof held);
    ASAN_POISON_MEMORY_REGION(header, sizeof held);
    return held;
  }
  static void WriteHeader(u8* header, THeader held) {
    ASAN_UNPOISON_MEMORY_REGION(header, sizeof held);
    std::memcpy(header, &held, sizeof held);
    ASAN_POISON_MEMORY_REGION(header, sizeof held);
  }
  static size_t RoundUp(u32 size) { return (size_t{size} + 15) & ~size_t{15}; }
  bool Holds(const void* p) const { return p >= block.get() && p < block.get() + CAPACITY; }

  std::unique_ptr<u8[]> block;
  size_t used = 0;
  size_t live = 0;
};

// The file read with its records from the pool, expanded, and its controls made.
void ReadDialog(const uint8_t* data, size_t size, CPtrPool& records) {
  CHashIni ini(SECTION_BUCKETS, KEY_BUCKETS, &records);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return;
  TIniSection* first = ini.GetFirstSection();
  if (!first) return;
  const char* params = CHashIni::GetSectionName(first);
  CUIIniReader reader(&ini, params, params);
  for (TIniSection* s = first; s; s = CHashIni::GetNext(s)) {
    if (reader.SetSection(CHashIni::GetSectionName(s))) continue;
    for (TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      const char* key = CHashIni::GetKeyName(k);
      if (!*key) continue;
      char value[UI_INI_VALUE_SIZE];
      if (reader.GetString(key, value, sizeof value) == nullptr && std::strlen(value) >= sizeof value) std::abort();
      u32 style = 0;
      (void)UIParseStyle(value, &style, UI_TEXT_STYLES);
    }
  }
  CWindow parent(nullptr, nullptr, WS_VISIBLE);
  if (reader.SetSection(params) == nullptr) (void)UICreateDialogControls(&parent, &reader, nullptr, nullptr, g_UIControlTypes);
  reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUiPack pack;
  static TInputArena* arena = new TInputArena;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  ReadDialog(data, size, *arena);
  arena->Reset();
  return 0;
}

// Feeds bytes as the adventure pack "currentadv.bfzp" as a saved game restores
// it: the block file's header and blocks, the folder tree inside, and for
// each state file of the root ("<map>.svg") the head a map change reads
// first ("version", "sizex", "sizey": a version the records read, a square
// size within the map's bounds).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "fuzz/zovm/file/ContainerFuzzWalk.h"
#include "game/modes/CVXGameAdv.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CShadowFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto file = std::make_unique<CStoreFile>(16u << 20);
  (void)file->Write(data, static_cast<u32>(size), nullptr);
  auto* pool = new CBFZP();
  if (pool->Attach(std::move(file))) {
    delete pool;
    return 0;
  }
  CZPFS pack(pool);
  std::vector<std::string> states;
  TFindData find;
  if (!pack.FindFirst(find, "")) {
    do {
      const std::string name = find.name;
      if (name.size() > 4 && name.ends_with(MAP_STATE_EXTENSION)) states.push_back(name);
    } while (!pack.FindNext(find) && states.size() < 64);
  }
  (void)pack.FindClose(find);
  for (const std::string& name : states) {
    TFilePtr state(pack.Open(name.c_str(), FILE_READ | FILE_SHARE_READ, nullptr));
    if (!state) continue;
    try {
      CVXPersistStreamLoad load;
      load.Attach(state.get());
      i32 version = 0, sizex = 0, sizey = 0;
      ReadMapStateHead(load, version, sizex, sizey);
      if (sizex != sizey || sizex <= 0 || sizex > MAP_STATE_MAX_SIZE) __builtin_trap();
    } catch (const CVXPersistException&) {
    }
  }
  FuzzWalkTree(pack, "", 0);
  return 0;
}

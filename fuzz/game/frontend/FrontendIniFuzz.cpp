// Feeds bytes as the INI files the front end and the map view's scrolling
// take values from: "Scroll" of the constants (then scroll steps worked out
// from them over a range of elapsed times, as the edge scrolling does), the
// server list's keys of "Config.ini" (read from a file of the memory tree,
// then the master's address resolved without a name service), and the
// starting gold of each "Gold" list entry as the settings page parses it.
// The file tree is made anew for each input: the process keeps nothing
// between inputs (the ini, scroll settings and configuration are the
// input's own).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/frontend/GameServerList.h"
#include "game/frontend/GameSetupLists.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/modes/EdgeScroll.h"
#include "game/modes/ScrollSettings.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  if (size > (1u << 16)) return 0;
  std::vector<u8> bytes(data, data + size);
  CHashIni ini(16, 64);
  {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    if (ini.Read(&file)) return 0;
  }

  TVXScrollSettings scroll;
  ReadScrollSettings(&ini, scroll);
  if (scroll.alignment < 4 || scroll.alignment % 4 != 0 || scroll.stepMax < scroll.alignment ||
      scroll.stepMax % scroll.alignment != 0) {
    __builtin_trap();
  }
  i32 carried = 0;
  for (const u32 elapsed : {0u, 1u, static_cast<u32>(scroll.refresh), 1000u, 60000u, 0xFFFFFFFFu}) {
    const TVXScrollStep step = ComputeScrollStep(carried, scroll.speed, elapsed, scroll);
    if (step.step % scroll.alignment != 0 || step.step > scroll.stepMax) __builtin_trap();
    carried = step.carried;
  }

  // A tree of this input's own: what an earlier input wrote, and how the
  // blocks of its files were taken and freed, cannot change this one.
  const CFuzzInputMemoryFiles files;
  if (!files.Ready() || !FuzzWriteMemoryFile("Config.ini", bytes.data(), bytes.size())) __builtin_trap();
  const TServerListConfig config = ReadServerListConfig("Config.ini");
  CTCPAddr master;
  (void)ResolveServerListMaster(config.masterText, master);

  bool found = false;
  for (const TSetupListItem& item : ConstIniItems(&ini, "Gold", found)) {
    for (const std::string* text : {&item.data, &item.display}) {
      if (ParseStartingGold(*text, "Default") < -1) __builtin_trap();
    }
  }
  return 0;
}

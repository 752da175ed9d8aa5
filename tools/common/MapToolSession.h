#pragma once

// The engine state a tool's map load needs (the file service, the handle
// table, the game timers and a script class registry), set up and torn down
// in order. Header-only: the tools that load maps link the world themselves.

#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

class CMapToolSession {
 public:
  CMapToolSession() : timers(&checksum) {
    GetLog().enabled = 0;
    fileService = !FileSystemInit(32) && !RegisterWinFileService();
    HandleTableReset();
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
  }
  ~CMapToolSession() {
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    HandleTableReset();
    if (fileService) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
  }
  CMapToolSession(const CMapToolSession&) = delete;
  CMapToolSession& operator=(const CMapToolSession&) = delete;

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  bool fileService = false;
};

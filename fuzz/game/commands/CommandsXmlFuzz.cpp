// Feeds bytes as a commands XML file, then resolves the lists against a few
// script classes: descriptions are numbered in order and every list entry
// names one of them. A command without a method takes its name as the
// method, so a named command never has an empty method; a method without a
// name is legal.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/world/WorldServices.h"
#include "game/commands/CCmdRegistry.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  GetLog().enabled = 0;
  CCmdRegistry registry;
  CCmdXmlHandler handler(registry);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  (void)reader.Parse(file, 2048);
  for (u32 i = 0; i < registry.GetUICmdCount(); ++i) {
    const TVXCmdInfo* info = registry.GetUICmd(static_cast<i32>(i));
    if (!info || info->index != static_cast<i32>(i) || (info->method.empty() && !info->name.empty())) __builtin_trap();
    if (registry.FindUICmdIndex(info->GetName()) > static_cast<i32>(i)) __builtin_trap();
  }
  CVXSCRegistry classes;
  CVXScriptClass* base = nullptr;
  for (const char* name : {"Peasant", "Sheep", "Ruin"}) {
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    scriptClass->parent = base;
    base = &classes.AddClass(std::move(scriptClass));
  }
  if (registry.GetUICmdCount()) registry.AddCmdListInfo(base, "Sheep", registry.GetUICmd(0), 0);
  (void)registry.Resolve(classes);
  const i32 count = static_cast<i32>(registry.GetUICmdCount());
  classes.ForEachClass([&](CVXScriptClass& scriptClass) {
    for (const auto* list : {&scriptClass.barCmds, &scriptClass.stickyBarCmds}) {
      for (i32 index : *list) {
        if (index < 0 || index >= count) __builtin_trap();
      }
    }
    if (!scriptClass.excludedBarCmds.empty()) __builtin_trap();
  });
  return 0;
}

#pragma once

// What the random map targets' game objects stand on, made once for the
// process: the world's classes, game timers, a few script classes a script
// may name (a teleport, animals, a ship, huts) over one square entity, and
// the settlement layouts of the peoples' towns and villages.
#include <memory>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

// Every class's entity: a square of pass cells around the origin.
struct TFuzzSquareEntities final : IVXWorldEntities {
  TFuzzSquareEntities() {
    for (i32 y = 1000; y <= 1048; y += 16) {
      for (i32 x = 1000; x <= 1048; x += 16) square.SetPassCell(x, y);
    }
  }
  TVXEntityDesc* LoadEntity(const char*) override { return &square; }
  TVXEntityDesc square;
};

struct TFuzzMapClasses {
  TFuzzMapClasses() : timers(&checksum), registration(g_WorldEntities, entities) {
    GetLog().enabled = 0;
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
    for (const char* name : {"Teleport", "Sheep", "Wolf", "ShipS", "Hut", "Rock"}) {
      auto c = std::make_unique<CVXScriptClass>();
      c->name = name;
      c->entityNames[0] = "square";
      c->radius = 64;
      if (std::string(name) == "ShipS") c->waterUnit = 1;
      classes.AddClass(std::move(c));
    }
  }
  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  TFuzzSquareEntities entities;
  TServiceRegistration<IVXWorldEntities> registration;
};

// A town and a village layout of each of the first `peoples` peoples (a hut
// and a rock each), read and finished. The layouts' objects live under
// handles: an input's end drops them with the rest.
inline void ReadFuzzLayouts(CVXSettlementLayouts& layouts, u32 peoples) {
  static const char* const names[] = {"Gaul", "Rome", "Carthage", "Iberia"};
  std::string xml = "<mapobject>\n";
  for (const char* kind : {" Town A", " Village A"}) {
    for (u32 p = 0; p < peoples && p < 4; ++p) {
      xml += std::string("<settlement name=\"") + names[p] + kind +
             "\">\n<scriptobj class=\"Hut\" x=\"1000\" y=\"1000\"/>\n"
             "<scriptobj class=\"Rock\" x=\"1100\" y=\"1000\"/>\n</settlement>\n";
    }
  }
  xml += "</mapobject>\n";
  CBufFile file(xml.data(), static_cast<u32>(xml.size()));
  if (layouts.ReadObjects(file, "layouts")) __builtin_trap();
  layouts.FinishLayouts(0);
}

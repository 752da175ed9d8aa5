// Feeds bytes to the load of a game's saved global spells: the thread, the
// timer flag, the count (bounded by the bytes) and the records with their
// types and town hall handles. What loads is saved, loaded again and saved
// to the same bytes; then the synchronised wheel runs the timer for a while
// beside a town hall at handle 0 (the handle the seeds' records name), the
// Building functions' side asks and stops, and everything is deleted.
// Seeds: the saves of GlobalSpellsTest (ZV_WRITE_CORPUS=1).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/buildings/CVXGlobalSpells.h"
#include "game/buildings/CVXTownHall.h"
#include "game/objects/UnitDamage.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

// The map, a town hall class and the durations, made once.
struct TSpellFuzzProcess {
  TSpellFuzzProcess() {
    GetLog().enabled = 0;
    g_CurrentMap = &map;
    g_GameTimers = nullptr;
    for (i32 type = 1; type < GLOBAL_SPELL_TYPES; ++type) {
      (void)constants.SetInt("GamePlay", GlobalSpellDurationKey(type), type * 7);
    }
    g_GlobalSpellTable.Read(&constants, nullptr);
    auto c = std::make_unique<CVXScriptClass>();
    c->name = "Hall";
    c->cppClass = "CVXTownHall";
    c->ClearUnsetProperties();
    c->radius = 50;
    hallClass = c.get();
    classes.AddClass(std::move(c));
    g_SCRegistry = &classes;
  }
  TFuzzMapTimers mapTimers;  // the map makes its own timers
  CVXMap map{2048};
  CHashIni constants{8, 32};
  CVXSCRegistry classes;
  CVXScriptClass* hallClass = nullptr;
};

CVXGlobalSpells* LoadSpells(const Bytes& bytes) {
  auto spells = std::make_unique<CVXGlobalSpells>();
  CLoadingSavedGameScope loading;
  if (PersistLoad(*spells, bytes)) return nullptr;
  return spells.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TSpellFuzzProcess* process = new TSpellFuzzProcess;  // kept to the end on purpose
  if (size > (1u << 16)) return 0;
  TFuzzInputTimers input;
  // The hall the seeds' records name, at handle 0.
  auto* hall = new CVXTownHall(process->hallClass);
  CVXGlobalSpells* spells = LoadSpells(Bytes(data, data + size));
  if (spells) {
    const auto save = [](CVXGlobalSpells* s) { return PersistSave(*s); };
    const auto load = [](const Bytes& b) { return LoadSpells(b); };
    spells = FuzzSaveRoundTrip(spells, save, load, [](CVXGlobalSpells* s) { delete s; });
  }
  if (spells) {
    g_GlobalSpells = spells;
    for (u32 t = 0; t <= 120000; t += 250) {
      (void)input.timers.AdvanceTo(t);
      if (t == 30000) {
        (void)spells->GetSpell(*hall);
        spells->SetSpellData(*hall, 3);
        spells->Refresh();
      }
      if (t == 60000) spells->StopSpell(*hall);
    }
    delete spells;
  }
  delete hall;
  g_BloodlustActive = false;
  return 0;
}

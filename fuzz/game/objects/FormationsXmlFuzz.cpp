// Feeds bytes to the formations file reader with a small class tree, then
// lays an army of twelve out in each of the first classes read. Whatever
// reads, the table must hold: a default name and at least one class after
// a success, positive sizes, bonuses within 0..1000, weights not negative,
// no entry after an entry for one of its ancestors; and every rebuild gives
// each placed unit its own record, counts what it placed and keeps the
// radius the farthest slot's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjServices.h"
#include "zovm/file/CLog.h"

namespace {

// Runs formation file text through the global formation table and lays out a fixed army in the
// shapes that result. One static world, built on the first call, holds the class tree, map, leader
// and units. Every input shares it, so each layout has to take its units out again before the next
// one starts. The table is checked whether or not the load succeeded, and it is cleared only after
// the last layout. A broken rule traps at once.
void FormFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

// The classes the shapes name; "Thing" leads.
struct TFormFuzzWorld {
  // The members, services among them, are constructed before this body runs. The body then sets
  // the global timers, class registry and map before it makes the first unit.
  TFormFuzzWorld() : timers(&checksum) {
    GetLog().enabled = 0;
    HandleTableReset();
    g_GameTimers = &timers;
    struct TKind {
      const char* name;
      const char* parent;
      i32 formationRadius, selectionRadius, priority;
    };
    // Thing, Foot and Spear form a three-level chain, so ancestor checks can meet a parent or a
    // grandparent; Bow and Wide are siblings of Foot. The -1 radius and -3 priority add negative
    // values.
    const TKind kinds[] = {{"Thing", "", CLASS_INT_UNSET, 8, CLASS_INT_UNSET},
                           {"Foot", "Thing", 8, CLASS_INT_UNSET, CLASS_INT_UNSET},
                           {"Spear", "Foot", CLASS_INT_UNSET, CLASS_INT_UNSET, 5},
                           {"Bow", "Thing", -1, 12, 2},
                           {"Wide", "Thing", 40, CLASS_INT_UNSET, -3}};
    for (const TKind& kind : kinds) {
      auto scriptClass = std::make_unique<CVXScriptClass>();
      scriptClass->name = kind.name;
      scriptClass->parentName = kind.parent;
      scriptClass->cppClass = "CVXUnit";
      scriptClass->radius = 40;
      scriptClass->formationRadius = kind.formationRadius;
      scriptClass->selectionRadius = kind.selectionRadius;
      scriptClass->formationPriority = kind.priority;
      classes.AddClass(std::move(scriptClass));
    }
    FormFuzzCheck(classes.ResolveParents() == nullptr);
    g_SCRegistry = &classes;
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    leader = Make("Thing");
    const char* army[] = {"Foot", "Spear", "Bow",  "Wide", "Thing", "Foot",
                          "Bow",  "Spear", "Foot", "Wide", "Bow",   "Foot"};
    for (const char* name : army) units.push_back(Make(name));
  }
  // Instantiate reports failure through its error id, so null means success. The raw pointer is
  // kept for the whole run and reused by every input.
  CVXUnit* Make(const char* name) {
    CVXMapObj* made = nullptr;
    FormFuzzCheck(classes.Instantiate(name, &made) == nullptr);
    auto* unit = ObjectCast<CVXUnit>(made);
    FormFuzzCheck(unit != nullptr);
    return unit;
  }

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  CVXScriptObjServices services;
  CVXUnit* leader = nullptr;
  std::vector<CVXUnit*> units;
};

void FormFuzzCheckTable(const CVXFormationTable& table, bool loaded) {
  if (loaded) {
    FormFuzzCheck(!table.GetDefaultName().empty());
    FormFuzzCheck(!table.GetClasses().empty());
  }
  // This also holds after a failed load: shapes may remain only if a default name does.
  if (table.GetDefaultName().empty()) FormFuzzCheck(table.GetClasses().empty());
  for (const auto& [name, shape] : table.GetClasses()) {
    FormFuzzCheck(!name.empty() && name == shape->Name);
    FormFuzzCheck(shape->Width > 0 && shape->Height > 0);
    for (i32 bonus : {shape->BonusAttack, shape->BonusDefencePierce, shape->BonusDefenceSlash, shape->BonusRange}) {
      FormFuzzCheck(bonus >= 0 && bonus <= FORMATION_BONUS_MAX);
    }
    const auto& entries = shape->unitClasses;
    for (size_t i = 0; i < entries.size(); ++i) {
      FormFuzzCheck(entries[i].CentralBlock >= 0 && entries[i].FrontLine >= 0 && entries[i].Wings >= 0);
      for (size_t j = i + 1; j < entries.size(); ++j) {
        // Entries without a class and repeated entries for one class are allowed. Otherwise order
        // matters: Spear then Foot passes, Foot then Spear traps.
        if (!entries[i].scriptClass || !entries[j].scriptClass || entries[i].scriptClass == entries[j].scriptClass)
          continue;
        FormFuzzCheck(!entries[i].scriptClass->IsBaseOf(entries[j].scriptClass));
      }
    }
  }
}

void FormFuzzLayOut(TFormFuzzWorld& world, const std::string& shapeName) {
  CVXFormObj formation(world.leader, shapeName.c_str(), 0, 0);
  for (CVXUnit* unit : world.units) formation.AddUnit(unit);
  formation.Rebuild();
  FormFuzzCheck(formation.units_alive == static_cast<i32>(formation.UnitList.size()));
  FormFuzzCheck(formation.UnitCacheList.empty() && formation.rebuild_flag == 0);
  i32 farthest = 0;
  size_t withSlot = 0;
  for (const TVXFormSlot* slot : formation.UnitList) {
    FormFuzzCheck(slot->unit && slot->unit->FormSlot.get() == slot && slot->formation == &formation);
    // Squares are summed in 64 bits because large offsets overflow 32. Offset (300, 400) gives
    // 250000, root 500; (30000, 40000) gives 2500000000, above the limit, and is left out.
    const i64 square = i64{slot->orig.x} * slot->orig.x + i64{slot->orig.y} * slot->orig.y;
    if (square <= 0x7FFFFFFF) farthest = std::max(farthest, static_cast<i32>(square));
  }
  // Units that got no slot count as 0. Equal totals mean that no army unit holds a slot the list
  // lacks.
  for (const CVXUnit* unit : world.units) withSlot += unit->FormSlot ? 1 : 0;
  FormFuzzCheck(withSlot == formation.UnitList.size());
  // Only a lower bound, since slots with oversized squares were skipped above.
  FormFuzzCheck(formation.radius >= static_cast<i32>(ISqrt(static_cast<u32>(farthest))));
  // The units outlive this local formation, so none may keep a slot in it.
  for (CVXUnit* unit : world.units) formation.RemoveUnit(unit);
  FormFuzzCheck(formation.UnitList.empty() && formation.units_alive == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFormFuzzWorld world;
  CVXFormationTable& table = g_FormationTable;
  const TErrorId err = table.LoadText(std::string_view(reinterpret_cast<const char*>(data), size), world.classes);
  FormFuzzCheckTable(table, err == nullptr);
  // The first classes (in name order) and one name the table lacks.
  std::vector<std::string> names;
  for (const auto& entry : table.GetClasses()) {
    // Caps the work at seven layouts per input, counting the extra name below.
    if (names.size() == 6) break;
    names.push_back(entry.first);
  }
  names.push_back("");
  for (const std::string& name : names) FormFuzzLayOut(world, name);
  table.Clear();
  return 0;
}

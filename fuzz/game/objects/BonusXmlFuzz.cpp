// Feeds bytes to the attack bonus file reader with a small tree of the two
// peoples' classes. Whatever reads, the table it keeps must hold: each row
// read answers its own pair, no answer is negative, and every pair of
// classes answers what the closest covering row gives (the earlier row at a
// tie; 100 without one), which is checked against a plain walk of the rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "game/objects/CVXAttackBonusTable.h"

namespace {

void BonusFuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}

struct TBonusFuzzWorld {
  TBonusFuzzWorld() {
    static constexpr const char* TREE[][2] = {
        {"Thing", ""},           {"Unit", "Thing"},         {"GaulUnit", "Unit"},       {"RomanUnit", "Unit"},
        {"GaulAxeman", "GaulUnit"}, {"GaulSlinger", "GaulUnit"}, {"RomanLegionary", "RomanUnit"},
        {"RomanJavelineer", "RomanUnit"}, {"Building", "Thing"}, {"GaulBuilding", "Building"},
        {"RomanBuilding", "Building"}, {"Peasant", "Thing"},    {"Sheep", "Thing"},
    };
    for (const auto& entry : TREE) {
      auto scriptClass = std::make_unique<CVXScriptClass>();
      scriptClass->name = entry[0];
      scriptClass->parentName = entry[1];
      all.push_back(&registry.AddClass(std::move(scriptClass)));
    }
    BonusFuzzCheck(registry.ResolveParents() == nullptr);
  }
  CVXSCRegistry registry;
  std::vector<CVXScriptClass*> all;
};

u32 BonusFuzzDistance(const CVXScriptClass* from, const CVXScriptClass* up) {
  u32 distance = 0;
  for (; from && from != up; from = from->parent) ++distance;
  return from ? distance : ~0u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TBonusFuzzWorld world;
  CVXAttackBonusTable table;
  if (table.LoadText(std::string_view(reinterpret_cast<const char*>(data), size), world.registry)) {
    BonusFuzzCheck(table.GetPairCount() == 0 && table.GetRows().empty());
    return 0;
  }
  for (const TVXAttackBonusRow& row : table.GetRows()) {
    BonusFuzzCheck(row.percent >= 0);
    BonusFuzzCheck(table.GetClassBonus(row.attacker, row.defender) == row.percent);
  }
  for (const CVXScriptClass* a : world.all) {
    for (const CVXScriptClass* d : world.all) {
      i32 want = ATTACK_BONUS_NONE;
      u32 best = ~0u;
      for (const TVXAttackBonusRow& row : table.GetRows()) {
        const u32 da = BonusFuzzDistance(a, row.attacker);
        const u32 dd = BonusFuzzDistance(d, row.defender);
        if (da == ~0u || dd == ~0u || da + dd >= best) continue;
        best = da + dd;
        want = row.percent;
      }
      BonusFuzzCheck(table.GetClassBonus(a, d) == want);
    }
  }
  return 0;
}

/*
 * Walks the unit handles to rebuild each army's counts and strength sums, then holds the kept
 * accounts against them and words the first mismatch as text. Collecting must come first, since it
 * fills the per-player and per-squad sums that the army comparison reads; the area comparison
 * works from the squads themselves. The chosen parts decide which comparisons are made, but the
 * sums are gathered whichever parts are asked for. The stages share one difference text: once it
 * is set, the stages that follow are skipped.
 */
#include "game/ai/AICheck.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitEval.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Map-object flag of objects the AI never counts (as the notifications test it).
constexpr u32 CHECK_MAPOBJ_NO_AI = 0x08000000;

// Declared apart from its definition because GCC does not accept the attribute at that place on a
// definition; it has the compiler check the arguments against the format.
std::string CheckLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string CheckLine(const char* format, ...) {
  // A longer line is cut to 511 characters and still terminated.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A unit without a script class is counted under the empty name.
std::string CheckClassName(const CVXUnit& unit) {
  const CVXScriptClass* scriptClass = unit.GetScriptClass();
  return scriptClass ? scriptClass->name : std::string();
}

// A unit as the check names it: "unit 812 (RomanLegionary of player 2)".
std::string UnitText(const CVXUnit& unit) {
  return CheckLine("unit %u (%s of player %d)", static_cast<unsigned>(unit.handle), CheckClassName(unit).c_str(),
                   static_cast<int>(unit.GetPlayerIndex() + 1));
}

std::string SquadText(const TVXSquad& squad) {
  return CheckLine("squad %u of player %d", static_cast<unsigned>(squad.GetIndex()),
                   static_cast<int>(squad.GetPlayer() + 1));
}

CVXUnit* CheckUnitOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXUnit>(HandleGet(handle));
}

// What the units say one army should hold.
struct TRebuiltArmy {
  i32 milUnits = 0;
  i32 civUnits = 0;
  // Summed in 64 bits so that large armies cannot overflow; the sum is clamped to 32 bits only
  // when it is compared.
  i64 milEval = 0;
  i64 civEval = 0;
  std::map<std::string, i32> classes;
};

// The accounts rebuilt from the units, and the first difference met on the way.
class CAIChecker {
 public:
  explicit CAIChecker(u32 parts) : Parts(parts) {}

  std::string Run() {
    CollectUnits();
    for (i32 player = 0; player < AI_PLAYER_COUNT && Difference.empty(); ++player) CheckArmy(player);
    if (Difference.empty() && (Parts & AICHECK_AREAS) && g_GlobalAI) CheckAreas();
    return Difference;
  }

 private:
  // Keeps the first text and drops later ones. The result is false in either case, so a failing
  // check can report and return in one statement.
  bool Note(std::string text) {
    if (Difference.empty()) Difference = std::move(text);
    return false;
  }

  // Every unit that takes part: its squad word must name a squad listing it,
  // or it waits without squad for its hero's; a counted unit adds to its army.
  void CollectUnits() {
    for (u32 h = 0; h + 1 < HANDLE_COUNT && Difference.empty(); ++h) {
      CVXUnit* unit = CheckUnitOf(static_cast<THandle>(h));
      // The handle comparison passes over an object that is reached through a number other than
      // its own, so no unit is counted twice.
      if (!unit || unit->handle != h || (unit->dwFlags & CHECK_MAPOBJ_NO_AI) || unit->HasFlag(UNITFLAG_NOT_COUNTED)) {
        continue;
      }
      const i32 owner = unit->GetPlayerIndex();
      // Past this line the owner is a valid index into Armies, which Count relies on.
      if (owner < 0 || owner >= AI_PLAYER_COUNT || !GetPlayerArmy(owner)) continue;
      if (unit->squad == 0) {
        // Without a squad, only a living unit that has a hero still belongs to the accounts.
        if (unit->IsDead() || unit->hero == HANDLE_NONE) continue;
        // A man of a hero's army waits for his hero's squad, counted meanwhile.
        const CVXUnit* hero = unit->GetHero();
        if ((Parts & AICHECK_MEMBERS) && hero && hero->squad != 0) {
          (void)Note(UnitText(*unit) + CheckLine(" has no squad though its hero leads squad word %04x",
                                                 static_cast<unsigned>(hero->squad)));
          return;
        }
        Count(*unit, owner);
        continue;
      }
      // May be null when membership is not being checked, hence the test before the squad's sum
      // below.
      const TVXSquad* squad = GetSquadOfWord(unit->squad);
      if (Parts & AICHECK_MEMBERS) {
        if (unit->IsDead()) {
          (void)Note(UnitText(*unit) + CheckLine(" is dead but keeps squad word %04x", unsigned{unit->squad}));
          return;
        }
        if (SquadWordPlayer(unit->squad) != owner) {
          (void)Note(UnitText(*unit) + CheckLine(" has squad word %04x of another player", unsigned{unit->squad}));
          return;
        }
        if (!squad || !squad->Units.Contains(unit->handle)) {
          (void)Note(UnitText(*unit) + CheckLine(" has squad word %04x, whose squad does not list it",
                                                 unsigned{unit->squad}));
          return;
        }
      }
      Count(*unit, owner);
      // Only the low 16 bits of a unit's value enter the squad's sum, while Count adds the value
      // uncut: a value of 70000 would add 4464 here.
      if (squad) SquadEval[unit->squad] += static_cast<u16>(CalcUnitEval(*unit));
    }
  }

  void Count(const CVXUnit& unit, i32 owner) {
    TRebuiltArmy& army = Armies[static_cast<size_t>(owner)];
    const bool civil = IsPeacefulOrAnimal(&unit);
    (civil ? army.civUnits : army.milUnits) += 1;
    (civil ? army.civEval : army.milEval) += CalcUnitEval(unit);
    army.classes[CheckClassName(unit)] += 1;
  }

  void CheckArmy(i32 player) {
    const CVXArmy* army = GetPlayerArmy(player);
    if (!army) return;
    const TRebuiltArmy& want = Armies[static_cast<size_t>(player)];
    if (Parts & AICHECK_MEMBERS) {
      // The squads' lists are checked before the totals, so a bad list is reported by its squad
      // and not merely as a wrong count.
      for (const auto& squad : army->Squads) {
        if (!CheckSquadUnits(*squad)) return;
      }
      if (!Same("MilUnits", player, army->MilUnits, want.milUnits)) return;
      if (!Same("CivUnits", player, army->CivUnits, want.civUnits)) return;
      if (!SameClasses(player, *army, want)) return;
    }
    if (Parts & AICHECK_STRENGTH) {
      if (!Same("MilEval", player, army->MilEval, ClampToI32(want.milEval))) return;
      if (!Same("CivEval", player, army->CivEval, ClampToI32(want.civEval))) return;
      for (const auto& squad : army->Squads) {
        // A squad whose word no counted unit carries has no entry, and its strength is then
        // expected to be 0.
        const auto it = SquadEval.find(squad->Id);
        const i32 sum = it == SquadEval.end() ? 0 : ClampToI32(it->second);
        if (squad->Eval != sum) {
          (void)Note(SquadText(*squad) + CheckLine(": Eval %d kept, %d from its units", static_cast<int>(squad->Eval),
                                                   static_cast<int>(sum)));
          return;
        }
      }
    }
  }

  // Every handle a squad lists is a living unit of its word, listed once.
  bool CheckSquadUnits(const TVXSquad& squad) {
    // Sorting a copy brings equal handles side by side: 7, 3, 7 becomes 3, 7, 7. The squad's own
    // order stays untouched.
    std::vector<THandle> seen(squad.Units.handles.begin(), squad.Units.handles.end());
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end()) {
      return Note(SquadText(squad) + " lists a unit twice");
    }
    for (THandle handle : squad.Units.handles) {
      const CVXUnit* unit = CheckUnitOf(handle);
      if (!unit) return Note(SquadText(squad) + CheckLine(" lists handle %u, which holds no unit", unsigned{handle}));
      // The reverse of the test in CollectUnits, which goes from the unit's word to the squad's
      // list.
      if (unit->squad != squad.Id) {
        return Note(SquadText(squad) + " lists " + UnitText(*unit) +
                    CheckLine(", whose squad word is %04x", unsigned{unit->squad}));
      }
    }
    return true;
  }

  bool Same(const char* what, i32 player, i32 kept, i32 rebuilt) {
    if (kept == rebuilt) return true;
    return Note(CheckLine("army of player %d: %s %d kept, %d from the units", static_cast<int>(player + 1), what,
                          static_cast<int>(kept), static_cast<int>(rebuilt)));
  }

  bool SameClasses(i32 player, const CVXArmy& army, const TRebuiltArmy& want) {
    std::map<std::string, i32> kept;
    for (const auto& [name, count] : army.ClassCount) {
      // A class kept with a count of 0 is treated like one that is not kept at all.
      if (count != 0) kept[name] = count;
    }
    std::map<std::string, i32> names = kept;
    // Only the keys matter here: the union also finds classes known to one side alone. With 2 of A
    // kept, and 2 of A and 1 of B rebuilt, B is reported as 0 kept, 1 from the units.
    names.insert(want.classes.begin(), want.classes.end());
    for (const auto& entry : names) {
      const auto k = kept.find(entry.first);
      const auto w = want.classes.find(entry.first);
      const i32 a = k == kept.end() ? 0 : k->second, b = w == want.classes.end() ? 0 : w->second;
      if (a != b) {
        return Note(CheckLine("army of player %d: %d %s kept, %d from the units", static_cast<int>(player + 1),
                              static_cast<int>(a), entry.first.c_str(), static_cast<int>(b)));
      }
    }
    return true;
  }

  // A squad with units stands where its leader stands and is listed there and
  // where it is bound; an empty squad is listed nowhere.
  void CheckAreas() {
    const u32 count = g_GlobalAI->GetGAIKACount();
    std::vector<std::vector<u32>> want(count);
    for (i32 player = 0; player < AI_PLAYER_COUNT; ++player) {
      const CVXArmy* army = GetPlayerArmy(player);
      if (!army) continue;
      for (const auto& squad : army->Squads) {
        if (squad->IsEmpty()) continue;
        const CVXUnit* leader = squad->GetLeader();
        // A squad without a leader skips the comparison of standing areas, but is still expected
        // in the lists below.
        const u16 stands = leader ? GetObjGAIKA(leader) : 0;
        if (leader && stands != squad->GAIKAIn) {
          (void)Note(SquadText(*squad) + CheckLine(" is kept in area %u, its leader stands in area %u",
                                                   unsigned{squad->GAIKAIn}, unsigned{stands}));
          return;
        }
        const u16 orderDest = squad->GetOrderDest();
        // The order's destination goes before the squad's own; 0 stands for no destination.
        const u16 dest = orderDest != 0 ? orderDest : squad->DestGAIKA;
        if (squad->GAIKAIn != 0 && squad->GAIKAIn < count) want[squad->GAIKAIn].push_back(squad->Id);
        // A squad standing in area 5 and bound for 9 is expected in both lists; bound for 5, it is
        // expected there once.
        if (dest != 0 && dest != squad->GAIKAIn && dest < count) want[dest].push_back(squad->Id);
      }
    }
    for (u32 g = 0; g < count; ++g) {
      const TVXGAIKA& area = g_GlobalAI->GetGAIKA(static_cast<u16>(g));
      std::vector<u32> kept;
      if (area.squads) {
        // Only the low 16 bits of a listed word are compared, so 0x00030102 counts as 0102. An
        // area without a list is read as an empty one.
        for (u32 word : *area.squads) kept.push_back(word & 0xFFFF);
      }
      // With both sides sorted, the order of listing does not matter, but a squad listed twice
      // still differs from one listed once.
      std::sort(kept.begin(), kept.end());
      std::sort(want[g].begin(), want[g].end());
      if (kept == want[g]) continue;
      (void)Note(CheckLine("area %u lists %s, the squads say %s", g, Words(kept).c_str(), Words(want[g]).c_str()));
      return;
    }
  }

  static std::string Words(const std::vector<u32>& words) {
    std::string text = "{";
    // The opening brace makes the size 1, so a space goes in only from the second word on, as in
    // {0102 0203}.
    for (u32 w : words) text += (text.size() > 1 ? " " : "") + CheckLine("%04x", w);
    return text + "}";
  }

  u32 Parts;
  std::string Difference;
  std::array<TRebuiltArmy, AI_PLAYER_COUNT> Armies;
  // Keyed by the whole squad word, the same value CheckArmy looks up through the squad's Id.
  std::map<u32, i64> SquadEval;
};

}  // namespace

std::string FindAIDifference(u32 parts) {
  if (AIInitted == 0) return {};
  // Each call uses a new checker, so the sums start from zero and nothing carries over from an
  // earlier check.
  return CAIChecker(parts).Run();
}

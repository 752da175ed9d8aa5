/*
 * Gives scripts a set of developer functions and does the map clamping, hero animation timing and
 * hero statistics behind them. A native pops its arguments from the script stack, pushes a result
 * if its signature has one, and returns SCRIPT_CONTINUE. EqualHeroes and CollectHeroStats walk the
 * same filtered hero classes through ForEachHeroClass: the first writes into the loaded entities,
 * the second only reads them, so statistics taken after EqualHeroes show the changed timings.
 */
#include "game/services/MiscBindings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/Overlay.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/EnvNatives.h"
#include "game/services/ViewNatives.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Bounds the row check in SetHeroAnimTiming as well as the totals array in CollectHeroStats, so
// both must keep using the same limit.
constexpr u32 HERO_ROWS = TVXEntityDesc::ANIM_SLOTS;
constexpr const char* HERO_STATS_FILE = "HeroEntities.txt";

// The timings that EqualHeroes gives every hero: row, total, act time (0 keeps it).
struct THeroTiming {
  i32 row;
  i32 total;
  i32 act;
};
// The entry {4, 892, 375} makes animation row 4 last 892 in total with its act time at 375. Rows
// not listed keep their timings.
constexpr THeroTiming EQUAL_HERO_TIMINGS[] = {
    {0, 695, 0}, {4, 892, 375}, {8, 14234, 0}, {12, 1361, 0}, {17, 406, 0}, {18, 380, 0}, {19, 1716, 705},
};

void Print(const std::string& text) { g_NotificationParts->PrintConsole(text); }

// The entity's whole description, when the class has one loaded.
TVXEntityDescFull* FullEntityOf(CVXScriptClass& scriptClass) {
  TVXEntityDesc* entity = scriptClass.GetEntity();
  // The cast below is not checked at run time, so this name test alone decides whether the entity
  // is treated as a full description.
  if (!entity || !GetEntityDescNameOf(entity)) return nullptr;
  return static_cast<TVXEntityDescFull*>(entity);
}

// Hero classes under their own names, in byte order of the name, with an
// entity of at least one animation.
template <class TVisit>
void ForEachHeroClass(TVisit&& visit) {
  if (!g_SCRegistry) return;
  g_SCRegistry->ForEachClass([&](CVXScriptClass& scriptClass) {
    if (!scriptClass.IsKindOfName("Hero")) return;
    TVXEntityDescFull* entity = FullEntityOf(scriptClass);
    // Entities without animations are dropped here, which also keeps them out of the hero count
    // that CollectHeroStats divides by.
    if (entity && entity->animCount > 0) visit(scriptClass, *entity);
  });
}

// The language argument is popped although its text goes unused, because a native has to take its
// own arguments off the stack.
i32 GenTransGame(TScriptStack& s, const void*) {
  (void)NativePopText(s);
  Print(EDITOR_ONLY_LINE);
  return SCRIPT_CONTINUE;
}

i32 MousePtm(TScriptStack& s, const void*) {
  const TPoint at = g_ConsoleGame->MouseMapPoint();
  s.PushPoint({at.x, at.y});
  return SCRIPT_CONTINUE;
}

i32 GetGaika(TScriptStack& s, const void*) {
  const TScriptPoint at = s.PopPoint();
  // Going through u16 keeps the pushed id within 0..65535: a 16-bit -1 arrives in the script as
  // 65535, not as -1.
  s.Push<i32>(static_cast<u16>(g_ConsoleGame->GAIKAAt({at.x, at.y})));
  return SCRIPT_CONTINUE;
}

i32 Goto(TScriptStack& s, const void*) {
  // The last argument lies on top of the stack, so y comes off before x although the signature
  // names x first.
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  CenterViewOnMapPoint({x, y}, false);
  return SCRIPT_CONTINUE;
}

i32 ToggleFD(TScriptStack&, const void*) {
  // Whether the overlay is currently added serves as the toggle's state; there is no separate flag
  // to keep in step.
  if (IsMapOverlay(&PassGridOverlay)) {
    RemoveMapOverlay(&PassGridOverlay);
  } else {
    AddMapOverlay(&PassGridOverlay);
  }
  // The whole current view is redrawn and invalidated after switching either way. Without a
  // visible manager only the overlay itself is switched.
  if (g_VisibleManager) {
    const TRect view = g_VisibleManager->GetViewRect();
    if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(view);
    (void)g_VisibleManager->InvalidateRect(view);
  }
  return SCRIPT_CONTINUE;
}

// Looks the object up, for a debugger's breakpoint.
i32 Catch(TScriptStack& s, const void*) {
  const TScriptObjRef ref = s.PopRef();
  (void)HandleGet(ref.handle);
  return SCRIPT_CONTINUE;
}

i32 ClampToMap(TScriptStack& s, const void*) {
  const TScriptPoint at = s.PopPoint();
  TPoint point{at.x, at.y};
  // With no map loaded the point goes back to the script unchanged.
  if (g_CurrentMap) point = ClampPointToMap(point, g_CurrentMap->GetBounds());
  s.PushPoint({point.x, point.y});
  return SCRIPT_CONTINUE;
}

i32 RemakeVis(TScriptStack&, const void*) {
  RefreshDecorVisibles();
  return SCRIPT_CONTINUE;
}

i32 HeroStats(TScriptStack&, const void*) {
  const THeroStats stats = CollectHeroStats();
  // A null error id means the file was written. A failure is only logged, and the console lines
  // below still follow.
  if (TErrorId err = WriteDevFile(HERO_STATS_FILE, stats.file)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n HeroStats: %s not written (%s)", HERO_STATS_FILE, err);
  }
  if (g_ConsoleGame->HasGame()) {
    for (const std::string& line : stats.lines) Print(line);
  }
  return SCRIPT_CONTINUE;
}

i32 EqualHeroes(TScriptStack&, const void*) {
  ForEachHeroClass([](CVXScriptClass&, TVXEntityDescFull& entity) {
    // Heroes that lack one of these rows are passed over by SetHeroAnimTiming. Frames that already
    // add up to the total come out unchanged, so a second call alters nothing more.
    for (const THeroTiming& timing : EQUAL_HERO_TIMINGS) SetHeroAnimTiming(entity, timing.row, timing.total, timing.act);
  });
  return SCRIPT_CONTINUE;
}

constexpr TScriptSigFunction MISC_FUNCTIONS[] = {
    {"GenTransGame", "void, str Language", &GenTransGame},
    {"MousePtm", "point", &MousePtm},
};

// Separate from the first table so that point::GetGAIKA, when its type exists, is registered
// between the two.
constexpr TScriptSigFunction MISC_FUNCTIONS_AFTER_GAIKA[] = {
    {"Goto", "void, int x, int y", &Goto},
    {"ToggleFD", "void", &ToggleFD},
    {"Catch", "void, Obj o", &Catch},
    {"point::ClampToMap", "point, point pt", &ClampToMap},
    {"RemakeVis", "void", &RemakeVis},
    {"HeroStats", "void", &HeroStats},
    {"EqualHeroes", "void", &EqualHeroes},
};

}  // namespace

TPoint ClampPointToMap(TPoint point, const TRect& bounds) {
  // The end is exclusive: with an end of 100, -5 becomes 0, 99 stays and 100 becomes 99. The end
  // has to be at least 1 for the result to lie inside.
  const auto clamp = [](i32 value, i32 end) { return value < 0 ? 0 : std::min(value, end - 1); };
  return {clamp(point.x, bounds.right), clamp(point.y, bounds.bottom)};
}

void SetHeroAnimTiming(TVXEntityDescFull& entity, i32 row, i32 total, i32 act) {
  if (row < 0 || row >= static_cast<i32>(HERO_ROWS)) return;
  TVXEntityAnim* anim = entity.animRecords[static_cast<size_t>(row)].get();
  if (!anim) return;
  // The record's own count is limited to the capacity of frameDuration before it is used as an
  // index.
  const i32 frames = std::clamp<i32>(anim->frames, 0, static_cast<i32>(TVXEntityAnim::MAX_FRAMES));
  i64 sum = 0;
  for (i32 f = 0; f < frames; ++f) sum += anim->frameDuration[static_cast<size_t>(f)];
  i64 spread = 0;
  // The sum test prevents a division by zero. For a total of 892 over frames of 100, 100 and 100,
  // each becomes 892 * 100 / 300 = 297, the spread is 891, and the missing 1 goes to the middle
  // frame: 297, 298, 297.
  for (i32 f = 0; f < frames && sum > 0; ++f) {
    i32& d = anim->frameDuration[static_cast<size_t>(f)];
    if (d == 0) continue;
    // The product is taken in 64 bits because a total times a frame duration can exceed i32.
    d = static_cast<i32>(static_cast<i64>(total) * d / sum);
    spread += d;
  }
  if (frames > 0) anim->frameDuration[static_cast<size_t>(frames >= 2 ? frames - 2 : 0)] += static_cast<i32>(total - spread);
  anim->duration = total;
  if (act != 0) anim->actionTime = act;
  // The timing is held twice, in the animation record and in this entry of the entity, so both are
  // updated together. The fields here are unsigned, hence a negative total is stored as 0.
  TVXEntityDesc::TAnim& world = entity.anims[static_cast<size_t>(row)];
  world.duration = static_cast<u32>(std::max(total, 0));
  if (act != 0) world.actionTime = static_cast<u32>(act);
}

THeroStats CollectHeroStats() {
  struct TRow {
    i64 frames = 0;
    i64 duration = 0;
    i64 defaultDuration = 0;
    i64 actTime = 0;
  };
  std::array<TRow, HERO_ROWS> rows{};
  i64 counted = 0;
  THeroStats stats;
  ForEachHeroClass([&](CVXScriptClass& scriptClass, TVXEntityDescFull& entity) {
    stats.file += "class: " + scriptClass.name + "   entity: " + entity.name + "\n";
    // ForEachHeroClass only passes entities with a positive animCount, so the conversion to
    // unsigned cannot wrap.
    const u32 anims = std::min<u32>(static_cast<u32>(entity.animCount), HERO_ROWS);
    for (u32 i = 0; i < anims; ++i) {
      const TVXEntityAnim* anim = entity.animRecords[i].get();
      if (!anim || anim->frames == 0) continue;
      rows[i].frames += anim->frames;
      rows[i].duration += anim->duration;
      rows[i].defaultDuration += anim->defaultDuration;
      rows[i].actTime += anim->actionTime;
    }
    // Counts each hero once, whichever rows it has. If two of four heroes have a row with 10
    // frames each, the average printed for that row is 20 / 4 = 5.00.
    ++counted;
  });
  // Without any hero the loop is skipped, so the averages never divide by zero; rows in which no
  // hero has frames give no line.
  for (u32 i = 0; i < HERO_ROWS && counted > 0; ++i) {
    const TRow& row = rows[i];
    if (row.frames == 0) continue;
    const double n = static_cast<double>(counted);
    char line[192];
    std::snprintf(line, sizeof line,
                  "animation: %u   frames: %0.2f  def_duration: %0.2f  duration: %0.2f  act_time: %0.2f", i,
                  static_cast<double>(row.frames) / n, static_cast<double>(row.defaultDuration) / n,
                  static_cast<double>(row.duration) / n, static_cast<double>(row.actTime) / n);
    stats.lines.emplace_back(line);
  }
  return stats;
}

i32 RegisterMiscBindings(CScriptVM& vm) {
  RegisterSigFunctions(vm, MISC_FUNCTIONS);
  // The AI's area ids: a script type the AI registers before this.
  if (vm.GetTables().FindType("GAIKA")) KeepFirstError(vm, vm.RegisterFunctionSig(&GetGaika, "point::GetGAIKA", "GAIKA, point pt"));
  RegisterSigFunctions(vm, MISC_FUNCTIONS_AFTER_GAIKA);
  return 0;
}

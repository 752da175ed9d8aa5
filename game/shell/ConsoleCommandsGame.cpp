/*
 * Answers the developer console's object and map commands from the running game. Two adapter
 * objects look up the game's globals (user input, map, visible manager, desktop) at the moment of
 * a call and keep no state of their own. RegisterGameConsoleCommands publishes them as
 * g_ConsoleObjects and g_ConsoleView, then registers the console's commands with the script VM.
 * Object queries receive a generic handle object and cast it to the kind they need, so a command
 * aimed at the wrong kind gets a neutral result such as false, 0 or HANDLE_NONE. View methods that
 * use the visible manager, map window or desktop check for it first.
 */
#include "game/shell/ConsoleCommandsGame.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/MiniMapRender.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/PlaceNatives.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/ConsoleMapCommands.h"
#include "game/services/ConsoleObjectCommands.h"
#include "game/services/ViewNatives.h"
#include "game/shell/ScriptServicesGame.h"
#include "game/ui/CVXChooseDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/TVXDisplayCondition.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSWindow.h"

namespace {

constexpr i32 FOE_EFFECT_KIND = 1;
constexpr i32 FOE_EFFECT_PARAM = 8;
constexpr i32 FEEDBACK_PLAYER = 15;

// The format may consume both numbers or just the first, since printf ignores surplus arguments;
// it must not ask for more than two ints. Text beyond 127 characters is cut.
std::string FormatLine(const char* format, i32 a, i32 b) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// The object commands' view of the game of the moment.
class CVXConsoleObjectsGame : public IVXConsoleObjects {
 public:
  std::vector<THandle> SelectedHandles() override {
    const CVXUserInput* input = ActiveUserInput();
    return input ? input->GetSelection().GetHandles() : std::vector<THandle>{};
  }
  // HANDLE_NONE covers both an object that is no building and a building without a settlement.
  THandle SettlementOf(CHandleObject& building) override {
    const auto* b = ObjectCast<CVXBuilding>(&building);
    const CVXSettlement* settlement = b ? b->GetSettlement() : nullptr;
    return settlement ? settlement->handle : HANDLE_NONE;
  }
  i32 SquadOf(CHandleObject& unit) override {
    const auto* u = ObjectCast<CVXUnit>(&unit);
    return u ? u->squad : 0;
  }
  // False leaves out untouched. The level is computed from the experience rather than read from a
  // field, so the two values in one answer always agree.
  bool UnitStats(CHandleObject& unit, TConsoleUnitStats& out) override {
    const auto* u = ObjectCast<CVXUnit>(&unit);
    if (!u) return false;
    out.maxHealth = u->maxhealth;
    out.minAttack = u->minattack;
    out.maxAttack = u->maxattack;
    out.defenseSlash = u->defensemelee;
    out.defensePierce = u->defenserange;
    out.experience = u->experience;
    out.level = CVXUnit::GetLevelForExperience(u->experience);
    return true;
  }
  // Looks at script thread 0 only. Without an interpreter on it, scriptRunning is false,
  // scriptName and line keep what the caller put there, and the result is still true because the
  // object is a unit.
  bool UnitProbe(CHandleObject& unit, TConsoleUnitProbe& out) override {
    const auto* u = ObjectCast<CVXUnit>(&unit);
    if (!u) return false;
    const CVXPlayer* player = u->GetPlayer();
    // -1 marks a unit without a player, since 0 could be a real ID.
    out.player = player ? static_cast<i32>(player->ID) : -1;
    const TScriptThreadRecord* thread = u->GetThreadData(0);
    const CInterpreter* interpreter = thread ? thread->interpreter.get() : nullptr;
    out.scriptRunning = interpreter != nullptr;
    if (interpreter) {
      const char* name = g_ScriptRegistry ? g_ScriptRegistry->FindNameByBlock(interpreter->GetBlock()) : nullptr;
      // Name by preference: the registry's name for the running block, then the thread's identity,
      // then an empty string.
      out.scriptName = name ? name : (thread->GetIdentity() ? thread->GetIdentity() : "");
      out.line = interpreter->GetSourceLine();
    }
    return true;
  }
  std::string RunningMethod(CHandleObject& object) override {
    const auto* o = ObjectCast<CVXScriptObj>(&object);
    return o ? o->method : std::string();
  }
  // A hero answers with the formation GetFormation gives, and its FormSlot is not consulted;
  // another unit answers with the formation its slot belongs to. False means there was no
  // formation to change.
  bool SetFormationShape(CHandleObject& object, const std::string& shape) override {
    CVXFormObj* formation = nullptr;
    if (const auto* hero = ObjectCast<CVXHero>(&object)) {
      formation = hero->GetFormation();
    } else if (const auto* unit = ObjectCast<CVXUnit>(&object)) {
      formation = unit->FormSlot ? unit->FormSlot->formation : nullptr;
    }
    if (!formation) return false;
    formation->SetShapeClass(shape.c_str());
    return true;
  }
  // Changes the picture as well as reporting: it marks the unit's target and summons a feedback
  // object at the point of its current command.
  std::vector<std::string> DangerProbe(CHandleObject& object) override {
    std::vector<std::string> lines;
    auto* unit = ObjectCast<CVXUnit>(&object);
    if (!unit) return lines;
    auto* foe = ObjectCast<CVXUnit>(HandleGet(unit->target));
    // A target without a Visible is treated like no target, because there is nothing to put the
    // mark on.
    if (foe && foe->Visible) {
      // Clearing the effects first leaves the mark as the only one, so repeated probes do not pile
      // marks up, but other effects on the foe are dropped too.
      foe->Visible->effects = TVXDrawEffects{};
      foe->Visible->effects.Add(FOE_EFFECT_KIND, FOE_EFFECT_PARAM);
      lines.push_back(FormatLine("Danger %d, Foe danger %d", unit->GetDanger(), foe->GetDanger()));
    } else {
      lines.push_back(FormatLine("Danger %d", unit->GetDanger(), 0));
    }
    // The unit may have gone with its foe's mark: ask the handle again.
    unit = ObjectCast<CVXUnit>(HandleGet(object.handle));
    // The two branches yield a temporary deque, which the reference keeps alive to the end of the
    // method. The list is therefore a copy, but the commands it points to are still the unit's
    // own.
    const auto& commands = unit ? unit->GetCommands() : std::deque<CVXCmd*>{};
    if (!commands.empty()) {
      // Only the command at the front of the queue is looked at, and it leaves a marker only if it
      // carries a point.
      if (const auto* point = ObjectCast<CVXCmdPoint>(commands.front())) {
        (void)SummonObjectAt("Feedback", FEEDBACK_PLAYER, {point->pt.x, point->pt.y});
      }
    }
    return lines;
  }
  THandle Place(const std::string& className, i32 player, TPoint at) override {
    return SummonObjectAt(className, player, at);
  }
  std::vector<i32> SettlementBuildingCounts() override {
    std::vector<i32> counts;
    if (!g_CurrentMap) return counts;
    // One number per settlement slot, in slot order. A slot that holds no CVXSettlement gives -1
    // instead of being skipped, so positions still match: 3 buildings, no settlement, 1 building
    // gives 3, -1, 1.
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      counts.push_back(settlement ? static_cast<i32>(settlement->GetBuildingObjects().size()) : -1);
    }
    return counts;
  }
  u32 ShowDump(const std::string& text) override {
    return g_Desktop ? ShowChooseDialog(*g_Desktop, "Selected Object", text) : 0;
  }
  // A dialog that no longer exists counts as answered, so a caller waiting on it does not wait
  // forever. The picked text itself is discarded.
  bool DumpAnswered(u32 id) override {
    std::string picked;
    return !FindChooseDialog(id) || ChooseDialogResult(id, picked);
  }
  void CloseDump(u32 id) override { CloseChooseDialog(id); }
  void BuildSmartPathfinder() override { SmartPathfinderInit(); }
};

// The map commands' view of the running game's map window and desktop.
class CVXConsoleViewGame : public IVXConsoleView {
 public:
  void InvalidateAll() override {
    if (g_VisibleManager) g_VisibleManager->InvalidateAll();
  }
  // The terrain is drawn anew first and the same rectangle is then invalidated, so that the fresh
  // terrain reaches the screen. The rectangle is a copy, which keeps both steps on the same area.
  void RedrawViewTerrain() override {
    if (!g_VisibleManager) return;
    const TRect view = g_VisibleManager->GetViewRect();
    if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(view);
    (void)g_VisibleManager->InvalidateRect(view);
  }
  void InvalidateView() override {
    if (g_VisibleManager) (void)g_VisibleManager->InvalidateRect(g_VisibleManager->GetViewRect());
  }
  // Sets the flag on the entries that have a visible, then invalidates once for all of them rather
  // than per entry.
  void SetVisiblesHidden(bool hidden) override {
    if (!g_VisibleManager) return;
    for (TVXZBinEntry* entry : g_VisibleManager->AllEntries()) {
      if (entry && entry->visible) entry->visible->SetHidden(hidden);
    }
    g_VisibleManager->InvalidateAll();
  }
  void RenderNow() override {
    if (g_MapWnd) (void)g_MapWnd->UpdateView();
  }
  void RepaintDesktop() override {
    if (!g_Desktop) return;
    TWinRect rect;
    g_Desktop->GetRect(&rect);
    g_Desktop->InvalidateRect(rect, nullptr, 1);
    g_Desktop->Flush();
  }
  void CenterView(TPoint mapPoint) override { CenterViewOnMapPoint(mapPoint, false); }
  // The midpoint of the view rectangle, converted to map coordinates; halves are cut, so edges 100
  // and 901 give 500. Without a manager the answer is the map's origin, which a caller cannot tell
  // from a real centre there.
  TPoint ViewCentre() override {
    if (!g_VisibleManager) return {0, 0};
    const TRect& view = g_VisibleManager->GetViewRect();
    return CVXVisibleManager::ScreenToMap((view.left + view.right) / 2, (view.top + view.bottom) / 2);
  }
  // ERR_NOTFOUND when the desktop, its window, the surface or the surface's pixels are absent;
  // otherwise the result of WriteScreenCopy.
  TErrorId WriteScreen(CFile& file) override {
    COSWindow* os = g_Desktop ? g_Desktop->GetOSWindow() : nullptr;
    CBitmap* surface = os ? os->GetSurface() : nullptr;
    if (!surface || !surface->GetPixels()) return ERR_NOTFOUND;
    return WriteScreenCopy(*surface, file);
  }
  i32 ShrinkEntityFiles() override { return ShrinkEntities(); }
  // The leading :: picks the free function; without it the method would call itself without end.
  TErrorId ConvertImagesToRLE() override { return ::ConvertImagesToRLE(); }
};

}  // namespace

TErrorId WriteScreenCopy(const CBitmap& surface, CFile& file) {
  // The copy is what the file gets: the screen goes on changing meanwhile.
  CBitmap copy(surface);
  // A copy without pixels means its memory could not be had, and nothing is written to the file.
  if (!copy.GetPixels()) return ERR_ALLOCFAIL;
  return WriteBmp(&file, &copy);
}

// The function-local statics are built on the first call only, so a later call leaves the services
// alone and just registers the bindings with the given VM. The services are declared before their
// registrations and are therefore destroyed after them at exit.
i32 RegisterGameConsoleCommands(CScriptVM& vm) {
  static CVXConsoleObjectsGame objects;
  static CVXConsoleViewGame view;
  static const TServiceRegistration<IVXConsoleObjects> objectsRegistration(g_ConsoleObjects, objects);
  static const TServiceRegistration<IVXConsoleView> viewRegistration(g_ConsoleView, view);
  return RegisterGameConsoleBindings(vm);
}

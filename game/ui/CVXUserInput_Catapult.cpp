// The ghost of a catapult under the pointer while a "build_catapult" command
// waits for its spot: the placing class of the people most of the nearby
// selected builders belong to, in its accepting or its refusing animation.

#include <algorithm>
#include <array>
#include <limits>

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXFeedback.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/UserInputParts.h"
#include "zovm/file/CLog.h"

using user_input::ScriptObjOf;

namespace {

constexpr char BUILD_CATAPULT_METHOD[] = "build_catapult";
constexpr char CATAPULT_CLASS[] = "Catapult";
// The placing classes by people (the script class's "race").
constexpr std::array<const char*, 4> PLACING_CLASSES = {"gcatapult_placing", "rcatapult_placing",
                                                         "ccatapult_placing", "icatapult_placing"};
// How many of the selected objects nearest to the pointer vote.
constexpr size_t PLACING_VOTERS = 10;
// The ghost's highlight.
constexpr i32 GHOST_HIGHLIGHT = 0x6318;
// Its animations: the spot is accepted, refused.
constexpr i32 ANIM_ACCEPTED = 0;
constexpr i32 ANIM_REFUSED = 1;

i64 SquaredDistance(TPoint a, TPoint b) {
  const i64 dx = static_cast<i64>(a.x) - b.x, dy = static_cast<i64>(a.y) - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

i64 NearestSquaredDistance(TPoint point, const std::vector<THandle>& handles) {
  i64 best = 0x7FFFFFFF;
  for (THandle handle : handles) {
    const CVXScriptObj* object = ScriptObjOf(handle);
    if (!object) continue;
    TPoint at;
    object->GetMapPos(at);
    best = std::min(best, SquaredDistance(point, at));
  }
  return best;
}

const char* PlacingClassFor(const std::vector<THandle>& handles, TPoint point) {
  std::vector<std::pair<i64, const CVXScriptObj*>> near;
  for (THandle handle : handles) {
    if (const CVXScriptObj* object = ScriptObjOf(handle)) {
      TPoint at;
      object->GetMapPos(at);
      near.emplace_back(SquaredDistance(point, at), object);
    }
  }
  // The nearest ten, equal distances in selection order.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (near.size() > PLACING_VOTERS) near.resize(PLACING_VOTERS);
  std::array<i32, PLACING_CLASSES.size()> votes{};
  for (const auto& [distance, object] : near) {
    const CVXScriptClass* scriptClass = object->GetScriptClass();
    const i32 race = scriptClass ? scriptClass->race : -1;
    if (race >= 0 && race < static_cast<i32>(votes.size())) ++votes[static_cast<size_t>(race)];
  }
  // The highest count; the lower people on a tie (the first maximum).
  const auto winner = std::max_element(votes.begin(), votes.end());
  return PLACING_CLASSES[static_cast<size_t>(winner - votes.begin())];
}

bool CVXUserInput::IsCatapultCmdPending() const {
  return pendingUI && pendingUI->info && pendingUI->info->method == BUILD_CATAPULT_METHOD;
}

CVXMapObj* CVXUserInput::GetCatapultGhost() const {
  return ghost == HANDLE_NONE ? nullptr : ObjectCast<CVXMapObj>(HandleGet(ghost));
}

void CVXUserInput::SetOverQuickInfoIcon(bool over) {
  overQuickInfoIcon = over;
  UpdateCatapultFeedback();
}

void CVXUserInput::RemoveCatapultGhost() {
  CVXMapObj* old = GetCatapultGhost();
  ghost = HANDLE_NONE;
  if (!old) return;
  // Its old rectangle is painted over.
  old->RefreshVisible();
  delete old;
}

void CVXUserInput::UpdateCatapultFeedback() {
  const bool zoomShown = g_ZoomMapInterface && g_ZoomMapInterface->IsShown();
  if (!(mouseInView || zoomShown) || !pendingUI || !IsCatapultCmdPending() || !g_SCRegistry || !g_CurrentMap) {
    RemoveCatapultGhost();
    return;
  }
  const char* className = PlacingClassFor(current.GetHandles(), mouseMap);
  CVXMapObj* placing = GetCatapultGhost();
  if (!placing || !placing->GetScriptClass() || placing->GetScriptClass()->name != className) {
    RemoveCatapultGhost();
    CVXScriptClass* scriptClass = g_SCRegistry->FindClass(className);
    if (!scriptClass) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\nCan't find class catapult place feedback class");
      return;
    }
    // A local object on the game's asynchronous manager: no other machine
    // has it, and no save holds it for long.
    placing = new CVXMapObj(scriptClass, THandleKind::ASYNC, FeedbackThreadManager(nullptr));
    placing->InitMaxScripts();
    ghost = placing->handle;
  }
  placing->SetPosition(mouseMap, true, true);
  placing->AddFlags(MAPOBJ_SELECTED);
  if (auto* visible = ObjectCast<CVXVisibleObj>(placing->Visible)) visible->SetHighlight(GHOST_HIGHLIGHT);
  placing->RefreshVisible();

  // Refused when no selected object stands within the distance (exactly at
  // it is accepted), when a catapult may not stand there, or on ground the
  // local player never explored.
  const i64 reach = constants.catapultBuildDistance;
  bool refused = reach * reach < NearestSquaredDistance(mouseMap, current.GetHandles());
  if (!refused) {
    CVXScriptClass* catapult = g_SCRegistry->FindClass(CATAPULT_CLASS);
    TVXEntityDesc* entity = catapult ? catapult->GetEntity() : nullptr;
    refused = entity && !TestPlacement(*g_CurrentMap, *entity, mouseMap);
  }
  const CVXPlayer* local = LocalPlayer();
  if (!refused && local) refused = !g_CurrentMap->GetExploration().IsExplored(mouseMap, static_cast<u32>(local->ID));
  const i32 anim = refused ? ANIM_REFUSED : ANIM_ACCEPTED;
  if (placing->GetAnim() != anim) (void)placing->SetAnim(anim, false);
  if (placing->Visible) placing->Visible->SetHidden(overQuickInfoIcon);
}

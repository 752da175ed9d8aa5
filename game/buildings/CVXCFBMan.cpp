#include "game/buildings/CVXCFBMan.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXVisible.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/CVXFeedback.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/OwnThreadIds.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncGuard.h"

TVXConvMarkConstants g_ConvMarkConstants;
TService<IVXTalkMarkSources> g_TalkMarkSources;

namespace {

constexpr char CONVMARK_SECTION[] = "GamePlay";

// The conversation mark under a handle, null when it is gone.
CVXConvFeedback* LiveConvMark(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXConvFeedback>(HandleGet(handle));
}

// A unit that serves in a hero's army (its hero still exists).
bool ConvMarkServesHero(CVXMapObj& object) {
  auto* unit = ObjectCast<CVXUnit>(&object);
  return unit && unit->GetHero() != nullptr;
}

}  // namespace

TVXConvMarkConstants ReadConvMarkConstants(const CHashIni* constants) {
  TVXConvMarkConstants out;
  if (!constants) return out;
  i32 value = 0;
  if (!constants->GetInt(CONVMARK_SECTION, "CFStayLitIvl", value)) out.stayLit = value;
  if (!constants->GetInt(CONVMARK_SECTION, "CFRefreshIvl", value) && value > 0) out.refresh = value;
  if (!constants->GetInt(CONVMARK_SECTION, "CFUpdateIvl", value) && value > 0) out.update = value;
  return out;
}

// ---- Conversation mark ----

CVXConvFeedback::CVXConvFeedback(CVXScriptClass* scriptClass, ThreadManager* timerManager)
    : CVXMapObj(scriptClass, THandleKind::ASYNC, FeedbackThreadManager(timerManager)) {}

bool CVXConvFeedback::AttachTo(CVXMapObj& object) {
  following_unit = object.handle;
  if (FeedbackIsOffMap(object) || !GetThreadManager()) {
    RefreshVisible();
    delete this;
    return false;
  }
  SetPosition(FeedbackHeadPoint(object), true, true);
  (void)SetThreadDelay(CONVMARK_FOLLOW_THREAD_ID, 0);
  return true;
}

void CVXConvFeedback::OnThread(TVXThread& thread) {
  switch (thread.id) {
    ZV_MAPOBJ_THREAD_CASES
    case CONVMARK_FOLLOW_THREAD_ID:
      FollowStep(thread);
      return;
    case CONVMARK_REMOVE_THREAD_ID:
      delete this;
      return;
    ZV_SCRIPTABLE_THREAD_END(thread)
  }
}

void CVXConvFeedback::FollowStep(TVXThread& thread) {
  CVXMapObj* object =
      following_unit == HANDLE_NONE ? nullptr : ObjectCast<CVXMapObj>(HandleGet(following_unit));
  if (!object) {
    following_unit = HANDLE_NONE;
    return;
  }
  if (FeedbackIsOffMap(*object)) {
    RefreshVisible();
    delete this;
    return;
  }
  SetPosition(FeedbackHeadPoint(*object), true, true);
  if (Visible && object->Visible) Visible->SetHidden(object->Visible->IsHidden() || object->Visible->IsFogHidden());
  (void)RescheduleThreadDelay(thread, static_cast<u32>(g_ConvMarkConstants.update));
}

void CVXConvFeedback::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "ConvFeedback");
  stream.PersistHandle(following_unit, "following_unit");
  CVXMapObj::Persist(stream);
  // The manager arms the removal on a loaded mark of its list: no foreign id
  // may take its room.
  if (stream.loading) {
    RefuseForeignThreads(*this, {ANIM_THREAD_ID}, {CONVMARK_FOLLOW_THREAD_ID, CONVMARK_REMOVE_THREAD_ID});
  }
}

// ---- Manager ----

CVXCFBMan::CVXCFBMan() { g_ConvMarkConstants = ReadConvMarkConstants(g_CmdGame->Constants()); }

CVXCFBMan::CVXCFBMan(ThreadManager* timerManager, THandleKind handleKind, const CHashIni* constants)
    : CVXThreadable(FeedbackThreadManager(timerManager), handleKind) {
  g_ConvMarkConstants = ReadConvMarkConstants(constants);
}

CVXCFBMan::~CVXCFBMan() {
  // Copied: a mark's end never touches the list, but the list is left whole.
  const TObjListHandles handles = marks.handles;
  for (THandle markHandle : handles) delete LiveConvMark(markHandle);
}

void CVXCFBMan::Start() {
  AllocThreadSlots();
  if (GetThreadManager()) (void)SetThreadDelay(CFBMAN_UPDATE_THREAD_ID, static_cast<u32>(g_ConvMarkConstants.refresh));
}

void CVXCFBMan::OnThread(TVXThread& thread) {
  if (thread.id == CFBMAN_UPDATE_THREAD_ID) {
    Update();
    (void)RescheduleThreadDelay(thread, static_cast<u32>(g_ConvMarkConstants.refresh));
    return;
  }
  if (thread.id == INVALID_THREAD_ID) ReportInvalidThread(thread.id);
}

void CVXCFBMan::Update() {
  ObjList selected;
  if (!g_TalkMarkSources->GetSelection(selected)) return;
  ObjList waiting;
  g_TalkMarkSources->GetTalkSources(waiting);

  // The objects to mark: targets of selected objects that wait to talk,
  // within their sight.
  ObjList targets;
  for (THandle source : selected.handles) {
    if (!waiting.Contains(source)) continue;
    auto* talker = ObjectCast<CVXScriptObj>(HandleGet(source));
    if (!talker) continue;
    ObjList candidates;
    g_TalkMarkSources->GetTalkTargets(source, candidates);
    for (THandle target : candidates.handles) {
      auto* object = target == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(target));
      if (!object || ConvMarkServesHero(*object) || !talker->IsInSight(*object)) continue;
      targets.Add(target);
    }
  }

  ObjList kept;
  for (THandle markHandle : marks.handles) {
    CVXConvFeedback* mark = LiveConvMark(markHandle);
    if (!mark) continue;
    if (targets.Contains(mark->GetFollowing())) {
      mark->CVXThreadable::KillThread(CONVMARK_REMOVE_THREAD_ID);
      (void)targets.Remove(mark->GetFollowing());
      kept.Add(markHandle);
    } else if (g_ConvMarkConstants.stayLit < 1) {
      delete mark;
    } else {
      if (!mark->FindThread(CONVMARK_REMOVE_THREAD_ID)) {
        (void)mark->SetThreadDelay(CONVMARK_REMOVE_THREAD_ID, static_cast<u32>(g_ConvMarkConstants.stayLit));
      }
      kept.Add(markHandle);
    }
  }

  CVXScriptClass* markClass = g_SCRegistry ? g_SCRegistry->FindClass(CONVMARK_CLASS_NAME) : nullptr;
  for (THandle target : targets.handles) {
    auto* object = ObjectCast<CVXMapObj>(HandleGet(target));
    if (!object) continue;
    auto* mark = new CVXConvFeedback(markClass, GetThreadManager());
    mark->InitMaxScripts();
    const THandle made = mark->handle;
    if (mark->AttachTo(*object)) kept.Add(made);
  }
  marks.handles = kept.handles;
}

void CVXCFBMan::Persist(CVXPersistStream& stream) {
  marks.Persist(stream);
  CVXThreadable::Persist(stream);
  // Another id in the one slot would leave the manager without its update:
  // no mark would come or go again.
  if (stream.loading) RefuseForeignThreads(*this, {CFBMAN_UPDATE_THREAD_ID});
}

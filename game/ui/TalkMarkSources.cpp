/*
 * Answers queries about the selection and awaited talks by forwarding them to the user input and
 * the talk wait list.
 */
#include "game/ui/TalkMarkSources.h"

#include "engine/world/CVXMapObj.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/TVXDisplayCondition.h"

// On false, out is left untouched.
bool CVXTalkMarkSourcesGame::GetSelection(ObjList& out) {
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return false;
  input->GetSelection().ToObjList(out);
  return true;
}

void CVXTalkMarkSourcesGame::GetTalkSources(ObjList& out) {
  if (g_TalkWaitList) {
    g_TalkWaitList->GetAllSources(out);
  } else {
    // Cleared so that no handles from an earlier query remain.
    out.Clear();
  }
}

void CVXTalkMarkSourcesGame::GetTalkTargets(THandle source, ObjList& out) {
  if (g_TalkWaitList) {
    g_TalkWaitList->GetTargetsOf(ObjectCast<CVXMapObj>(HandleGet(source)), out);
  } else {
    out.Clear();
  }
}

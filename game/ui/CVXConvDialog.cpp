// The conversation's flow: loading and binding, the rules that pick the next
// phrases, the phrase scripts, the steps, start and finish.

#include "game/ui/CVXConvDialog.h"

#include <cstring>
#include <memory>
#include <utility>

#include "engine/render/CVXVisibleManager.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXConvRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameControlNatives.h"
#include "game/sound/CVXSoundManager.h"
#include "game/ui/CVXUserInput.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/ui/CDesktop.h"

#include "zovm/base/SyncGuard.h"

// Set by Start and cleared by Finish, so it names a talk that is under way and not merely an open
// window.
CVXConvDialog* g_RunningConv = nullptr;
THandle g_ConvSpeaker = HANDLE_NONE;

namespace {

constexpr char CONDITION_SIGNATURE[] = "bool, Unit prev_actor, Unit actor";
constexpr char ACTION_SIGNATURE[] = "void, Unit prev_actor, Unit actor";
constexpr char RETURN_SIGNATURE[] = "str OUT, Unit prev_actor, Unit actor";
constexpr char CONSTANTS_SECTION[] = "GamePlay";
constexpr char PAUSE_KEY[] = "ConversationPause";
// What a missing "ConversationPause" gives: the talk does not stop the
// game, so that a network game never waits on one player's window.
constexpr i32 DEFAULT_PAUSE = 0;

// Finds windows by id without owning them; entries come and go through RegisterConvDialog and
// UnregisterConvDialog.
struct TConvDialogs {
  std::map<u32, CVXConvDialog*> open;
  u32 nextId = 1;
};
TConvDialogs g_ConvDialogs;

void LogLine(const char* format, const char* text) {
  CLog& log = GetLog();
  if (log.enabled) {
    log.Printf("\r\n ");
    log.Printf(format, text);
  }
}

// A list entry is a phrase index that may carry the CONV_DISABLED bit. Such an entry must not
// index the phrases until the bit is ruled out.
bool IsEnabled(i32 entry) { return (entry & CONV_DISABLED) == 0; }

void RemoveDisabled(std::vector<i32>& list) { std::erase_if(list, [](i32 e) { return !IsEnabled(e); }); }

// The first enabled entry at or after from; -1 for none.
i32 FirstEnabled(const std::vector<i32>& list, size_t from) {
  for (size_t k = from; k < list.size(); ++k) {
    if (IsEnabled(list[k])) return static_cast<i32>(k);
  }
  return -1;
}

void RefreshVisibleOf(THandle handle) {
  if (auto* object = ObjectCast<CVXMapObj>(HandleGet(handle))) object->RefreshVisible();
}

}  // namespace

// --- The registry of windows ---------------------------------------------------

const std::map<u32, CVXConvDialog*>& ConvDialogs() { return g_ConvDialogs.open; }

CVXConvDialog* FindConvDialog(u32 id) {
  const auto found = g_ConvDialogs.open.find(id);
  return found == g_ConvDialogs.open.end() ? nullptr : found->second;
}

u32 CreateConvDialog() {
  auto* dialog = MakeWindow<CVXConvDialog>(g_Desktop, 2, 0);
  return dialog->Id();
}

void DeleteConvDialog(u32 id) {
  if (CVXConvDialog* dialog = FindConvDialog(id)) HideAndDelete(dialog);
}

bool AnyConvDialogOpen() { return !g_ConvDialogs.open.empty(); }

// A step command carries the step count seen when it was asked for. If two clicks are both posted
// at count 4, the first raises the count to 5 and the second no longer matches, so one phrase
// cannot be skipped by accident. An id whose window is gone is ignored as well.
IVXConvSteps& ConversationSteps() {
  struct TSteps final : IVXConvSteps {
    void Step(i32 conversation, i32 step, i32 choice) override {
      CVXConvDialog* dialog = FindConvDialog(static_cast<u32>(conversation));
      if (dialog && dialog->StepCount() == step) dialog->Step(choice);
    }
  };
  static TSteps steps;
  return steps;
}

IVXGameParts& ConversationGameParts() {
  struct TParts final : IVXGameParts {
    bool ConversationOpen() override { return AnyConvDialogOpen(); }
  };
  static TParts parts;
  return parts;
}

// The loop ends only because deleting a window takes its entry out of the map. It takes the first
// entry afresh each time, as an iterator to an erased entry would be invalid.
void DestroyAllConvDialogs() {
  while (!g_ConvDialogs.open.empty()) DeleteConvDialog(g_ConvDialogs.open.begin()->first);
}

void EndRunningConversation() {
  CVXConvDialog* running = g_RunningConv;
  if (!running) return;
  // The id is kept so that the last call looks the window up again instead of relying on the
  // pointer after Finish has run.
  const u32 id = running->Id();
  running->Finish();
  running->Invalidate(nullptr, 1);
  DeleteConvDialog(id);
}

// For a talk named Intro, phrase 3 gives "/Intro/Phrase 3". The opening choice uses phrase -1 and
// so has a position of its own.
std::string CVXConvDialog::PositionKey(const std::string& name, i32 phrase) {
  return "/" + name + "/Phrase " + std::to_string(phrase);
}
std::string CVXConvDialog::ReturnKey(const std::string& name) { return "/" + name + "/Return Value"; }
std::string CVXConvDialog::FinishedKey(const std::string& name) { return "/" + name + "/IsFinished"; }

void RegisterConvDialog(CVXConvDialog* dialog, u32& id) {
  // Ids count upwards; 0 is skipped as are ids still open, which matters once the counter has
  // wrapped round.
  u32 next = g_ConvDialogs.nextId;
  while (next == 0 || g_ConvDialogs.open.count(next)) ++next;
  g_ConvDialogs.nextId = next + 1;
  id = next;
  g_ConvDialogs.open[id] = dialog;
}

void UnregisterConvDialog(const CVXConvDialog* dialog, u32 id) {
  // The entry goes only if it still points to this window, so a stale id cannot remove another
  // one.
  const auto found = g_ConvDialogs.open.find(id);
  if (found != g_ConvDialogs.open.end() && found->second == dialog) g_ConvDialogs.open.erase(found);
}

// --- Loading and binding ---------------------------------------------------------

TErrorId CVXConvDialog::Init(const std::string& name) {
  // The map's conversations are looked up before the game's, so a map can replace one of the same
  // name.
  std::string path = g_MapConvRegistry ? g_MapConvRegistry->Lookup(name) : std::string();
  if (!path.empty()) {
    (void)conversation.Load(path.c_str(), CONV_LOAD_TRANSLATE);
  } else if (!(path = g_GameConvRegistry ? g_GameConvRegistry->Lookup(name) : std::string()).empty()) {
    (void)conversation.Load(path.c_str(), CONV_LOAD_TRANSLATE | CONV_LOAD_GAME);
  }
  const size_t actors = conversation.actors.size();
  // These three arrays run parallel to conversation.actors and share its index, so they are sized
  // before anything is bound.
  actorUnits.assign(actors, HANDLE_NONE);
  actorIcons.assign(actors, nullptr);
  actorNames.assign(actors, std::string());
  for (size_t i = 0; i < actors; ++i) {
    CVXGroupQuery* query = g_pNamedObjRegistry ? g_pNamedObjRegistry->Get(conversation.actors[i]) : nullptr;
    if (!query) continue;
    query->RemoveDead();
    const auto& handles = query->GetList().handles;
    // A named group binds by itself only when exactly one living member is left; with none or
    // several the actor stays unbound until SetActor names a unit.
    if (handles.size() == 1) actorUnits[i] = handles[0];
  }
  SelectPhrases(candidates, -1, conversation.startup, conversation.startupPhrases);
  // A single opening phrase is said right here, so its scripts run before Start. With several, the
  // talk waits for a choice.
  if (candidates.size() == 1) AdvanceTo(candidates[0]);
  Open();
  // Open shows what it opens: the window waits hidden until the talk starts.
  ModifyStyle(0, WS_VISIBLE, 0);
  return nullptr;
}

TErrorId CVXConvDialog::SetActor(const std::string& actor, THandle unit, const char* icon, const char* displayName) {
  for (size_t i = 0; i < conversation.actors.size(); ++i) {
    if (conversation.actors[i] != actor) continue;
    // A handle that is not a live map object unbinds the actor instead of keeping the earlier
    // unit. A null icon or an empty name, by contrast, leaves the old value in place.
    actorUnits[i] = ObjectCast<CVXMapObj>(HandleGet(unit)) ? unit : HANDLE_NONE;
    if (icon) {
      BitmapCacheRelease(actorIcons[i]);
      actorIcons[i] = BitmapCacheGet(icon);
      if (!actorIcons[i]) LogLine("SetActor: Icon bitmap not found ('%s')!", icon);
    }
    if (displayName && *displayName) actorNames[i] = displayName;
    return nullptr;
  }
  return ERR_BADPARAMS;
}

void CVXConvDialog::SetDefActor(const std::string& name, const char* icon) {
  defaultName = name;
  if (!icon) return;
  BitmapCacheRelease(defaultIcon);
  defaultIcon = BitmapCacheGet(icon);
  if (!defaultIcon) LogLine("SetActor: Icon bitmap not found ('%s')!", icon);
}

bool CVXConvDialog::IsActor(THandle unit) const {
  // Unbound actors hold HANDLE_NONE, so without this test no unit at all would count as an actor.
  if (unit == HANDLE_NONE) return false;
  for (THandle bound : actorUnits) {
    if (bound == unit) return true;
  }
  return false;
}

bool CVXConvDialog::HasBoundActor(const std::string& actor) const {
  for (size_t i = 0; i < conversation.actors.size(); ++i) {
    if (conversation.actors[i] == actor && HandleGet(actorUnits[i])) return true;
  }
  return false;
}

THandle CVXConvDialog::ActorUnit(i32 actor) const {
  if (actor < 0 || static_cast<size_t>(actor) >= actorUnits.size()) return HANDLE_NONE;
  // A unit that died since it was bound plays no more.
  return HandleGet(actorUnits[static_cast<size_t>(actor)]) ? actorUnits[static_cast<size_t>(actor)] : HANDLE_NONE;
}

THandle CVXConvDialog::UnitOfPhrase(i32 phrase) const {
  // Phrase -1, the one before the opening, has no unit, so scripts of the first phrase get
  // HANDLE_NONE as their previous actor.
  if (phrase < 0 || static_cast<size_t>(phrase) >= conversation.phrases.size()) return HANDLE_NONE;
  return ActorUnit(conversation.phrases[static_cast<size_t>(phrase)].actor);
}

// --- Choosing the next phrases ------------------------------------------------------

void CVXConvDialog::SelectPhrases(std::vector<i32>& out, i32 from, i32 rule, const std::string& labels) {
  out.clear();
  const auto& phrases = conversation.phrases;
  const i32 count = static_cast<i32>(phrases.size());
  if (labels.empty()) {
    // Without labels the candidates are the run of phrases after from that share one actor. With
    // actors A, B, B, A and from 0 these are phrases 1 and 2.
    const i32 first = from + 1;
    if (first < 0 || first >= count) return;
    const i32 actor = phrases[static_cast<size_t>(first)].actor;
    for (i32 k = first; k < count && phrases[static_cast<size_t>(k)].actor == actor; ++k) AddCandidate(out, k, from);
  } else {
    size_t at = 0;
    while (true) {
      // Labels are parted by semicolons: "yes;no" collects the phrases labelled yes, then those
      // labelled no. The order of the labels therefore decides which candidate comes first, and a
      // label may match several phrases.
      const size_t end = labels.find(';', at);
      const std::string part = labels.substr(at, end == std::string::npos ? std::string::npos : end - at);
      for (i32 k = 0; k < count; ++k) {
        if (phrases[static_cast<size_t>(k)].label == part) AddCandidate(out, k, from);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  // The condition scripts have all run by now, even for a rule that drops the candidates, so their
  // side effects do not depend on the rule.
  ApplyRule(out, from, rule);
}

i32 CVXConvDialog::RandomIndex(i32 count) {
  // The draw comes from the synchronised generator, and with one candidate or none nothing is
  // drawn.
  CRandom* random = g_ControlScriptGame->SyncRandom();
  if (!random || count <= 1) return 0;
  const i32 k = random->Range(0, count - 1);
  return k < 0 || k >= count ? 0 : k;
}

// Whatever this leaves in the list is enabled, so Step can use the entries directly as phrase
// indices.
void CVXConvDialog::ApplyRule(std::vector<i32>& list, i32 from, i32 rule) {
  switch (rule) {
    case CONV_CHOICE:
      RemoveDisabled(list);
      return;
    case CONV_RANDOM: {
      RemoveDisabled(list);
      if (list.empty()) return;
      const i32 keep = list[static_cast<size_t>(RandomIndex(static_cast<i32>(list.size())))];
      list.assign(1, keep);
      return;
    }
    case CONV_FIRST:
      RemoveDisabled(list);
      if (list.size() > 1) list.resize(1);
      return;
    case CONV_END:
      list.clear();
      return;
    default:
      break;
  }
  // The cycles, and (as their first search) any rule word not known.
  const std::string key = PositionKey(conversation.name, from);
  // The stored position counts places in the full list, disabled entries included, which is why
  // they are not removed first. Take three entries with the middle one disabled and position 1:
  // the search finds entry 2 and stores 3. The next CONV_CYCLE search finds nothing from 3 on,
  // wraps to entry 0 and stores 1.
  i32 position = g_Environment ? g_Environment->ReadIntS(key) : 0;
  if (position < 0) position = 0;
  i32 found = FirstEnabled(list, static_cast<size_t>(position));
  std::vector<i32> kept;
  if (found >= 0) {
    kept.push_back(list[static_cast<size_t>(found)]);
    position = found + 1;
  } else if (rule == CONV_CYCLE) {
    found = FirstEnabled(list, 0);
    if (found >= 0) kept.push_back(list[static_cast<size_t>(found)]);
    position = found >= 0 ? found + 1 : static_cast<i32>(list.size());
  } else if (rule == CONV_CYCLE_THEN_FIRST) {
    found = FirstEnabled(list, 0);
    // The position stays past the end here, so once the list has been gone through, later visits
    // keep getting the first enabled phrase. The random variant below leaves the position alone in
    // the same way.
    if (found >= 0) kept.push_back(list[static_cast<size_t>(found)]);
  } else if (rule == CONV_CYCLE_THEN_RANDOM) {
    RemoveDisabled(list);
    if (!list.empty()) kept.push_back(list[static_cast<size_t>(RandomIndex(static_cast<i32>(list.size())))]);
  }
  if (g_Environment) g_Environment->WriteIntS(key, position);
  // An unknown rule finds nothing once its position has passed the last enabled phrase; the list
  // is then empty, and the next plain step finishes the talk.
  list = std::move(kept);
}

// --- Phrase scripts ------------------------------------------------------------------

// Compiles and runs one phrase script with the conversation's label. lead is
// the result's argument (none for void); the result lands in result when the
// script finishes. False when the script did not compile.
bool CVXConvDialog::RunPhraseScript(const std::string& text, const char* signature, const char* what,
                                    const TVXConvPhrase& phrase, i32 previousPhrase, i32 phraseIndex,
                                    std::vector<TScriptArg>& lead, void* result, u32 size) {
  i32 blockSize = 0;
  TScriptBlock* block = ScriptCompile(text.c_str(), signature, &blockSize);
  if (!block) {
    LogLine(what, phrase.label.c_str());
    return false;
  }
  // The order follows the signatures: the result's argument if there is one, then the previous
  // actor, then the actor of this phrase.
  std::vector<TScriptArg> args = lead;
  args.push_back(ScriptObjArg(UnitOfPhrase(previousPhrase)));
  args.push_back(ScriptObjArg(UnitOfPhrase(phraseIndex)));
  {
    // The inner scope destroys the interpreter before the block it runs is freed below.
    CInterpreter interpreter(g_ScriptVM, block, args);
    if (!interpreter.GetError()) {
      const std::string label = "/" + conversation.name + "/";
      interpreter.SetLabel(label.c_str());
      i32 sleep = 0;
      interpreter.Run(CONV_SCRIPT_BUDGET, &sleep, nullptr);
      // A script that uses up its budget or stops early leaves result as the caller filled it, and
      // the call still returns true, since that tells only whether the script compiled.
      if (result && interpreter.GetEndState() == SCRIPT_FINISHED) (void)interpreter.GetResult(result, size);
    }
  }
  ScriptBlockFree(block);
  return true;
}

void CVXConvDialog::AddCandidate(std::vector<i32>& out, i32 phrase, i32 previousPhrase) {
  // A phrase that fails its condition is added with the disabled bit instead of being left out, so
  // that the cycle positions keep their meaning while conditions change.
  const TVXConvPhrase& p = conversation.phrases[static_cast<size_t>(phrase)];
  if (p.condition.empty()) {
    out.push_back(phrase);
    return;
  }
  // The condition's result starts true and is written through a reference
  // to a cell lent to the run.
  u8 verdict = 1;
  CScriptMemory cell;
  cell.bytes = &verdict;
  cell.size = sizeof verdict;
  HandleAllocAsync(&cell.handle, &cell);
  bool compiled = false;
  // Without a handle the script cannot be lent the cell, so the phrase counts as refused. The
  // handle is freed straight after the run because the cell lives on this stack frame.
  if (cell.handle != HANDLE_NONE) {
    std::vector<TScriptArg> lead{TScriptArg::Ref({cell.handle, 0})};
    compiled = RunPhraseScript(p.condition, CONDITION_SIGNATURE, "Condition script for phrase '%s' did not compile!",
                               p, previousPhrase, phrase, lead, nullptr, 0);
    HandleFree(cell.handle);
  }
  // A script that compiles but never writes its result leaves the verdict at 1, so the phrase
  // stays enabled.
  out.push_back(compiled && verdict ? phrase : (phrase | CONV_DISABLED));
}

void CVXConvDialog::SayPhrase(i32 previousPhrase, i32 phrase) {
  const TVXConvPhrase& p = conversation.phrases[static_cast<size_t>(phrase)];
  std::vector<TScriptArg> none;
  if (!p.action.empty()) {
    (void)RunPhraseScript(p.action, ACTION_SIGNATURE, "Action script for phrase '%s' did not compile!", p,
                          previousPhrase, phrase, none, nullptr, 0);
  }
  // The action runs before the return script, which can therefore see what the action changed. A
  // phrase without a return script leaves the stored value of earlier phrases alone.
  if (p.ret.empty()) return;
  std::vector<TScriptArg> lead{TScriptArg::Text("")};
  // The result is a script string: its text is copied out through the
  // native-out conversion, long texts included.
  std::string value(16384, '\0');
  if (!RunPhraseScript(p.ret, RETURN_SIGNATURE, "Return script for phrase '%s' did not compile!", p, previousPhrase,
                       phrase, lead, value.data(), static_cast<u32>(value.size()))) {
    return;
  }
  // Cuts the buffer at its first zero byte; if the script did not finish, the buffer is still all
  // zeros and an empty text is stored.
  value.resize(std::strlen(value.c_str()));
  if (g_Environment) g_Environment->WriteStringS(ReturnKey(conversation.name), value);
}

// --- Steps -------------------------------------------------------------------------------

void CVXConvDialog::AdvanceTo(i32 phrase) {
  // The order matters: the phrase's scripts run first, so the conditions of the follow-up phrases
  // are judged after its action. The phrase comes in by value because candidates, from which
  // callers take it, is rebuilt at the end.
  previous = current;
  current = phrase;
  SayPhrase(previous, current);
  const TVXConvPhrase& p = conversation.phrases[static_cast<size_t>(current)];
  SelectPhrases(candidates, current, p.followup, p.followupPhrases);
}

void CVXConvDialog::RequestStep(i32 choice) {
  if (finished) return;
  const CVXPlayer* player = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  // With a local player the step travels as a command and takes effect when that is carried out;
  // without one it is done at once.
  if (!player) {
    Step(choice);
    return;
  }
  auto command = std::make_unique<CVXCmdConvStep>();
  command->Init(player->ID);
  command->conversation = static_cast<i32>(id);
  command->step = stepCount;
  command->choice = choice;
  (void)g_Game->PostCommand(std::move(command));
}

void CVXConvDialog::Step(i32 choice) {
  if (finished) return;
  // The count rises before the choice is checked, so even a step that is turned down makes other
  // commands with the same number stale.
  ++stepCount;
  if (choice == CONV_STEP_NEXT) {
    // A plain step cannot pass over an open choice; with two or more candidates an index is
    // required.
    if (candidates.size() > 1) return;
    if (candidates.empty()) {
      Finish();
      return;
    }
    AdvanceTo(candidates[0]);
  } else {
    if (candidates.size() < 2 || choice < 0 || static_cast<size_t>(choice) >= candidates.size()) return;
    AdvanceTo(candidates[static_cast<size_t>(choice)]);
    // A reply without its own choice text was said as it was shown.
    if (conversation.phrases[static_cast<size_t>(current)].choiceText.empty()) {
      // The reply's text was already read in the list, so the talk moves on to the answer in the
      // same step. If phrase 4 is such a reply and phrase 5 its one follow-up, both are said now
      // and 5 is current. Without exactly one follow-up the talk ends here.
      if (candidates.size() != 1) {
        Finish();
        return;
      }
      AdvanceTo(candidates[0]);
    }
  }
  (void)PostMessage(this, UIM_CONV_REFRESH, 0, 0, 0);
}

// --- Start and finish ------------------------------------------------------------------

void CVXConvDialog::Start() {
  if (started || finished) return;
  started = true;
  g_RunningConv = this;
  ModifyStyle(WS_VISIBLE, WS_TRANSPARENT, 1);
  gamePaused = DEFAULT_PAUSE;
  const CHashIni* constants = g_ControlScriptGame->Constants();
  // GetInt reports failure with a value other than 0, and then the default is set again whatever
  // it left in gamePaused.
  if (!constants || constants->GetInt(CONSTANTS_SECTION, PAUSE_KEY, gamePaused)) {
    gamePaused = DEFAULT_PAUSE;
    LogLine("Conversation: no \"%s\" in the constants, the game goes on during talks", PAUSE_KEY);
  }
  if (gamePaused && g_Game) {
    g_Game->Pause(0);
    g_Game->ClosePauseMenu();
  }
  // Remembered so that Finish lifts the block only if this talk set it; input blocked by something
  // else stays blocked.
  inputWasBlocked = g_UserInput->IsBlocked();
  if (!inputWasBlocked) {
    // The bars stay as they are.
    const auto* input = dynamic_cast<CVXUserInput*>(&g_UserInput.Get());
    g_UserInput->SetBlocked(1, input && input->AreBarsHidden() ? 1 : 0);
  }
  (void)PostMessage(this, UIM_CONV_REFRESH, 0, 0, 0);
  FocusActors();
}

void CVXConvDialog::Finish() {
  // Finish can be reached from a step and from EndRunningConversation, so a second call must not
  // resume the game or unblock the input again.
  if (finished) return;
  if (g_SoundManager) g_SoundManager->StopKey(CONV_VOICE_KEY);
  finished = true;
  if (g_Environment) g_Environment->WriteIntS(FinishedKey(conversation.name), 1);
  const THandle speaker = g_ConvSpeaker;
  // Cleared before the refresh, so that the unit is redrawn when it no longer counts as the
  // speaker.
  g_ConvSpeaker = HANDLE_NONE;
  RefreshVisibleOf(speaker);
  // A talk that never started has not paused the game or blocked the input, so there is nothing of
  // that to undo.
  if (!started) {
    if (g_RunningConv == this) g_RunningConv = nullptr;
    return;
  }
  if (gamePaused && g_Game) g_Game->Resume(0);
  g_ViewLocked = savedViewLock;
  if (!inputWasBlocked) g_UserInput->SetBlocked(0, 1);
  if (g_RunningConv == this) g_RunningConv = nullptr;
  // ActorUnit filters out units that died during the talk. Those whose animation is still going
  // get their direction and picture brought up to date.
  for (size_t i = 0; i < actorUnits.size(); ++i) {
    auto* unit = ObjectCast<CVXMapObj>(HandleGet(ActorUnit(static_cast<i32>(i))));
    if (unit && !unit->IsAnimDone()) {
      unit->UpdateVisibleDirection();
      unit->RefreshVisible();
    }
  }
  // A saved view whose right edge lies left of its left edge is empty and is not restored.
  if (conversation.restoreView && g_VisibleManager && savedView.right >= savedView.left) {
    g_VisibleManager->SetViewRect(savedView);
  }
}

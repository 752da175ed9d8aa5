#pragma once
// A running conversation and its window: the phrase said, the replies the
// player may choose, the rules that pick the next phrases, the phrase
// scripts, and the start and finish of a talk (pause, blocked input, the
// view on the actors).

#include <map>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "game/services/CVXConversation.h"
#include "zovm/ui/CUIIniDialog.h"

class CCachedBitmap;
class CGlyphFont;
class CHashIni;
class CScriptVM;
class CUITextW;
class CVXMapObj;
struct TScriptArg;

// Posted to the window to rebuild its contents.
inline constexpr u32 UIM_CONV_REFRESH = 0x17050020;
// A candidate whose condition is false or did not compile; such entries stay
// only while a rule counts cycle positions.
inline constexpr i32 CONV_DISABLED = 0x800000;
// Ids of the window's own text controls; a choice text has its candidate's
// index as id (below CONV_PHRASE_TEXT_ID).
inline constexpr u32 CONV_PHRASE_TEXT_ID = 15000;
inline constexpr u32 CONV_NAME_TEXT_ID = 15001;
inline constexpr u32 CONV_MOVE_HANDLE_ID = 0x10015;
// The sound channel key of the voices.
inline constexpr i16 CONV_VOICE_KEY = 9;
// Instructions one phrase script may run.
inline constexpr u32 CONV_SCRIPT_BUDGET = 0x0FFFFFFF;
// Whether the actors' centre is far enough from the view's centre to move
// the view (screen pixels).
inline constexpr i32 CONV_FOCUS_DISTANCE = 250;

inline constexpr char CONV_INI_FILE[] = "gameini/conversations/Conv.ini";
inline constexpr char CONV_SMALL_BITMAP[] = "gameres/conversations/ConvSmall.bmp";
inline constexpr char CONV_LARGE_BITMAP[] = "gameres/conversations/ConvLarge.bmp";

// The window's layout of Conv.ini, relative to the window's top-left.
struct TVXConvLayout {
  TWinRect smallOuter{0, 0, 399, 159};
  TWinRect smallInner{100, 16, 383, 143};
  TWinRect largeOuter{0, 0, 399, 319};
  TWinRect largeInner{100, 16, 383, 303};
  TWinRect caption{8, 118, 95, 137};
  TWinRect image{8, 16, 95, 111};
  std::string captionFont;
  std::string bodyFont;
};
// Reads "Rects" and "Fonts"; a key missing or not four numbers keeps its
// default and is named in missing (one line each).
TVXConvLayout ReadConvLayout(const CHashIni& ini, std::vector<std::string>* missing);

// The next step the player asks for: NEXT (one candidate or none) or a choice
// by the candidate's index.
inline constexpr i32 CONV_STEP_NEXT = -1;

class CVXConvDialog : public CUIIniDialog {
 public:
  // horizontal: 0 left, 1 centre, 2 right; vertical: 0 top, 1 middle, 2
  // bottom, over the map window (the desktop without one). Hidden until the
  // conversation starts. The layout comes from layoutIni when given, else
  // from Conv.ini.
  CVXConvDialog(CWindow* parent, i32 horizontal, i32 vertical, const CHashIni* layoutIni = nullptr);
  ~CVXConvDialog() override;

  // Loads the conversation of the name (the map's registry first, then the
  // game's; an unknown name gives an empty one), binds the actors that name
  // exactly one named object, and says the first phrase when only one may
  // start.
  [[nodiscard]] TErrorId Init(const std::string& name);
  // BADPARAMS when no actor has the name. icon and displayName may be null.
  [[nodiscard]] TErrorId SetActor(const std::string& actor, THandle unit, const char* icon, const char* displayName);
  void SetDefActor(const std::string& name, const char* icon);
  bool IsActor(THandle unit) const;
  bool HasBoundActor(const std::string& actor) const;

  void SelectPhrases(std::vector<i32>& out, i32 from, i32 rule, const std::string& labels);
  void AddCandidate(std::vector<i32>& out, i32 phrase, i32 previous);
  void SayPhrase(i32 previous, i32 phrase);

  // Starts the talk: it becomes the running one, shown, the game paused as
  // "ConversationPause" says, the input blocked, the view on the actors.
  void Start();
  // Ends the talk and undoes what Start did; the window stays until its
  // script deletes it.
  void Finish();
  // One step: CONV_STEP_NEXT or a choice. What a click or Space asks for,
  // taken at the same point of the game on every machine.
  void Step(i32 choice);
  // What the player's click or Space asks for: in a game, a command that
  // takes the step at its tick on every machine; without one, the step.
  void RequestStep(i32 choice);
  // Steps taken so far; a command names the count it answers.
  i32 StepCount() const { return stepCount; }

  void Refresh();
  void FocusActors();

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  u32 Id() const { return id; }
  bool IsFinished() const { return finished; }
  const CVXConversation& Conversation() const { return conversation; }
  i32 Current() const { return current; }
  i32 Previous() const { return previous; }
  const std::vector<i32>& Candidates() const { return candidates; }
  const TVXConvLayout& Layout() const { return layout; }
  bool IsLarge() const { return large; }
  // What the window shows now (for tests and the Xvfb run).
  std::string ShownName() const;
  std::vector<std::string> ShownTexts() const;
  const CCachedBitmap* ShownImage() const { return image; }
  THandle ActorUnit(i32 actor) const;
  TPoint ActorsCentre() const { return actorsCentre; }

  // The keys of the environment a conversation of the name uses.
  static std::string PositionKey(const std::string& name, i32 phrase);
  static std::string ReturnKey(const std::string& name);
  static std::string FinishedKey(const std::string& name);

 private:
  THandle UnitOfPhrase(i32 phrase) const;
  bool RunPhraseScript(const std::string& text, const char* signature, const char* what, const TVXConvPhrase& phrase,
                       i32 previousPhrase, i32 phraseIndex, std::vector<TScriptArg>& lead, void* result, u32 size);
  i32 RandomIndex(i32 count);
  void ApplyRule(std::vector<i32>& list, i32 from, i32 rule);
  void AdvanceTo(i32 phrase);
  void AddText(TWinPoint& at, const u8* colour, i32 phrase, u32 textId, bool choice);
  void ClearChildren();
  void SetHovered(CUITextW* text);
  bool InInner(const TWinPoint* point) const;
  void ReleaseGraphics();
  // Keeps a reference to a unit's portrait while it is shown (the one held
  // before released); the portrait.
  CCachedBitmap* HoldPortrait(CCachedBitmap* portrait);

  u32 id = 0;
  CVXConversation conversation;
  std::vector<THandle> actorUnits;
  std::vector<CCachedBitmap*> actorIcons;
  std::vector<std::string> actorNames;
  CCachedBitmap* defaultIcon = nullptr;
  std::string defaultName;
  i32 current = -1;
  i32 previous = -1;
  std::vector<i32> candidates;
  i32 gamePaused = 0;
  i32 savedViewLock = 0;
  bool inputWasBlocked = false;
  TRect savedView{};
  TPoint actorsCentre{};
  bool finished = false;
  bool started = false;
  i32 stepCount = 0;
  THandle lastSpeaker = HANDLE_NONE;

  // The window.
  TVXConvLayout layout;
  CCachedBitmap* smallBitmap = nullptr;
  CCachedBitmap* largeBitmap = nullptr;
  CCachedBitmap* image = nullptr;
  // The bound unit's portrait shown for an actor without its own.
  CCachedBitmap* unitPortrait = nullptr;
  bool large = false;
  CGlyphFont* captionFont = nullptr;
  CGlyphFont* bodyFont = nullptr;
  CUITextW* hovered = nullptr;
  std::vector<std::u16string> buffers;
};

// Every conversation window by id (ids are never 0 and not reused while the
// window lives). Scripts hold ids: a deleted window reads as none.
const std::map<u32, CVXConvDialog*>& ConvDialogs();
CVXConvDialog* FindConvDialog(u32 id);
// Makes a hidden window over g_Desktop (placed right and top); its id.
u32 CreateConvDialog();
void DeleteConvDialog(u32 id);
bool AnyConvDialogOpen();
// The window's constructor and destructor enter and leave the list.
void RegisterConvDialog(CVXConvDialog* dialog, u32& id);
void UnregisterConvDialog(const CVXConvDialog* dialog, u32 id);
void DestroyAllConvDialogs();
// Finishes the running conversation and deletes its window (a defeat or the
// game's end decided); its script reads the window as gone.
void EndRunningConversation();

// The running conversation (at most one), and the unit that talks now.
extern CVXConvDialog* g_RunningConv;
extern THandle g_ConvSpeaker;

// The game's parts as the conversations answer them: a conversation window
// open keeps saves and map changes waiting.
class IVXGameParts;
IVXGameParts& ConversationGameParts();
// The conversation steps of the commands (g_ConvSteps).
class IVXConvSteps;
IVXConvSteps& ConversationSteps();

// "Conversation" values and the conversation script functions.
inline constexpr u16 SCRIPT_TYPE_CONVERSATION = 29;
i32 RegisterConversationBindings(CScriptVM& vm);

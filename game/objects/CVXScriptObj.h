#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/world/CVXMapObj.h"

class CFile;
class CVXCmd;
class CVXItem;
class CVXPersistStream;
class CVXPlayer;
class ObjList;
struct TVXCmdInfo;
struct TVXCmdTarget;
struct TXmlElement;

// The debug generation: objects print through Obj::pr while their DebugMark
// equals it. Starts at 1; ClearDebug increments it.
extern i32 g_ObjDebugGeneration;
// Set by Erase called from the object's own running script; AfterScriptSlice
// of that object carries the erase out and clears it.
extern bool g_PendingErase;
// The param and rollover texts of the description whose add/remove or finish
// script runs; "" otherwise.
extern std::string g_CurrentCmdParam;
extern std::string g_CurrentCmdRollover;
// Set while RemoveCommand ends the running command (the finish script sees it
// as the cancelled flag).
extern bool g_CmdKillInProgress;

// An "Obj" argument of a script started or run for an object: the value
// itself (handle, offset 0), not a reference to one.
inline TScriptArg ScriptObjArg(THandle handle) {
  u8 bytes[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(bytes, {handle, 0});
  return TScriptArg::Bytes(bytes, sizeof bytes);
}

// Script object flag bits beyond those of CVXMapObj.h.
inline constexpr u32 SCRIPTOBJ_MESSENGER = 0x04000000;
inline constexpr u32 SCRIPTOBJ_TEMPLATE = 0x08000000;
inline constexpr u32 SCRIPTOBJ_TRAINING = 0x10000000;
inline constexpr u32 SCRIPTOBJ_BLIND = 0x40000000;

// The thread id of the rescue scan and its period.
inline constexpr u32 RESCUE_THREAD_ID = 63;
inline constexpr u32 RESCUE_SCAN_DELAY = 998;
// The ids every script object's thread switch lists (see CVXMapObj.h).
#define ZV_SCRIPTOBJ_THREAD_CASES \
  ZV_MAPOBJ_THREAD_CASES          \
  case RESCUE_THREAD_ID:          \
    RescueScanThread();           \
    return;
// A behaviour script's interval; also how long a behaviour that ended waits
// before it starts again.
inline constexpr i32 BEHAVIOUR_INTERVAL = 100;
// progressfinishtime without a shown progress.
inline constexpr i32 PROGRESS_NONE = 0x0FFFFFFF;
// No naming query.
inline constexpr u16 SCRIPTOBJ_UNNAMED = 0xFFFF;

// Action states (field action).
enum EScriptObjAction : i32 {
  OBJACTION_NONE = 0,
  OBJACTION_DYING = 1,
  OBJACTION_SCRIPT_ANIM = 6,
  OBJACTION_DEAD = 8,
};

// The first of the up to four death animations: engine number 8 (the script
// functions count animations from 1 and call them 9 to 12).
inline constexpr i32 DEATH_ANIM_FIRST = 8;

// Command kinds of CreateCommand (the classes of CVXCmd.h in this order).
enum ECmdKind : i32 {
  CMDKIND_VOID = 0,
  CMDKIND_POINT = 1,
  CMDKIND_OBJECT = 2,
  CMDKIND_ITEM_OBJECT = 3,
  CMDKIND_ITEM_POINT = 4,
  CMDKIND_OBJLIST_POINT = 5,
  CMDKIND_COUNT = 6,
};

// The extra arguments of CreateCommand; each kind reads its own (see ECmdKind):
// point x, y; target and item handles; the object list (copied by the command).
struct TVXCmdArgs {
  i32 x = 0;
  i32 y = 0;
  THandle target = HANDLE_NONE;
  THandle item = HANDLE_NONE;
  const ObjList* list = nullptr;
};

// The map object whose behaviour comes from its script class: owner, health
// and combat values, the command queue run in script slot 0, behaviour
// scripts in slots 1..N, items, a script name and disabled commands. Units,
// buildings, areas, item holders and sacrifices derive from it. Class number
// 18. Main thread only.
class CVXScriptObj : public CVXMapObj {
  ZV_CLASS(CVXScriptObj, CVXMapObj)

 public:
  // The blank object of a load.
  CVXScriptObj() = default;
  // Copies the class values; the factory then calls InitMaxScripts, the
  // creator SetPlayer and SetPosition. A synchronised handle unless given.
  explicit CVXScriptObj(CVXScriptClass* scriptClass, THandleKind handleKind = THandleKind::SYNC,
                        ThreadManager* timerManager = nullptr);
  // Deletes the queued commands and the held items.
  ~CVXScriptObj() override;

  // ---- virtual operations of CVXMapObj and CVXScriptable, in slot order

  // Section "ScriptObj" (CVXScriptObj.cpp).
  void Persist(CVXPersistStream& stream) override;
  // Base dump, "method=", "health=", "action=", then the queued commands.
  void Dump(CFile& file) override;
  // 63 the rescue scan; 27 the animation; 0x12345678 logged; else a script slice.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 2; }
  // The thread machinery's end of a script slot: OnThreadEnd.
  int OnScriptEnd(i32 slot, i32 stopped) override;
  // Carries out an erase the slice asked for (answers 1: the object is gone).
  int AfterScriptSlice(i32 slot, u32 executed) override;
  // Slots, then (not in the editor or a load) the first command and the behaviours.
  void InitMaxScripts() override;
  // Script objects are not cloned: null.
  CVXMapObj* Clone() override { return nullptr; }
  // Base copy, the owner and the eight attribute values (not attack rating).
  CVXMapObj* CopyStateTo(CVXMapObj& other) override;
  // Explores around the new position (not a template, not blind), then the base move.
  void SetPosition(TPoint pos, bool redraw, bool animUpdate) override;
  // Item scripts ended, selection left, threads killed, off the map, out of
  // groups and names, handles freed (CVXScriptObj.cpp).
  void RemoveFromMap() override;
  // The action state step (dying, dead, script animation).
  void OnAnimFinished() override;
  // Base attributes, then "player", "healthperc", "health", "inventorysize", "slot*".
  [[nodiscard]] TErrorId ReadXml(const TXmlElement& element) override;
  // "player", "healthperc", "inventorysize", "slotN", then the base attributes.
  [[nodiscard]] TErrorId WriteXml(CFile& file) override;

  // ---- virtual operations added by script objects, in slot order

  // Nothing for script objects (units and buildings keep a name of their own).
  virtual void SetDisplayName(const std::string& text) { (void)text; }
  // The script class's display name (its name until classes carry one).
  virtual std::string GetDisplayName() const;
  // The description's execdelay; 0 without one.
  virtual i32 GetCmdExecDelay(const TVXCmdInfo* info) const;
  // Pays a command's costs; script objects pay nothing and answer true.
  virtual bool PayCommandCost(CVXCmd& command) {
    (void)command;
    return true;
  }
  // Gives a command's costs back; nothing for script objects.
  virtual void RefundCommandCost(CVXCmd& command) { (void)command; }
  // Costs, add/remove script and one-time set of a command joining the queue.
  virtual bool OnCommandAdd(CVXCmd& command);
  // Refund, add/remove script (false) and one-time set of a removed command.
  virtual bool OnCommandRemove(CVXCmd& command);
  // Deletes the object; inside one of its own hooks (CVXHookScope) when the
  // outermost returns, and after the slice when its own script runs.
  virtual void Erase();
  // Stores health (no clamping); refreshes the visible's health bar.
  virtual void SetHealth(i32 value);
  // Owner index 0-15 (CVXScriptObj.cpp).
  virtual void SetPlayer(i32 index);
  // Nothing; units and buildings react.
  virtual void OnAttacked(CVXScriptObj* attacker) { (void)attacker; }
  // Takes health; answers whether the object is dead. Messengers answer false.
  virtual bool Damage(i32 amount);
  // Gives health up to maxhealth; a negative amount is Damage.
  virtual void Heal(i32 amount);
  // Health 0, OnDeath, the standing animation, slot 0 suspended, action 1.
  virtual void Die();
  virtual bool IsDead() const { return health == 0; }
  // Whether this object may attack the target: diplomacy (wolves attack
  // anyone), air and water units, messengers, fake towers, the damage type.
  virtual bool IsValidTarget(CVXScriptObj* target);
  // Queues a command (replacing the waiting ones, or starting it at once
  // over "idle"); false when OnCommandAdd refuses (the caller keeps it).
  virtual bool ExecCommand(CVXCmd* command, bool replace);
  // Queues a command behind the running one or at the end; never ends the
  // running command. False when OnCommandAdd refuses (the caller keeps it).
  virtual bool AddCommand(CVXCmd* command, bool behind);
  // Removes the waiting commands, and with all the running one last.
  virtual void ClearCommands(bool all);
  // Nothing; units recompute attack, defence and health.
  virtual void RecalcAttributes() {}
  // The position (units inside a holder answer the holder's).
  virtual void GetMapPos(TPoint& out) const { out = Pos; }
  // The first command and the behaviours again, then the items' new handles
  // and equip scripts.
  virtual void RestartBehaviorScripts();
  // The selection highlight's 15-bit colour, -1 none: the game's colour for
  // selected objects that are neither buildings nor item holders.
  virtual i32 GetSelectionColor() const;
  // Into or out of Obj::pr output.
  virtual void SetDebug(bool on);
  virtual bool IsCommandEnabled(i32 id) const;
  virtual void DisableCommand(i32 id);
  virtual void EnableCommand(i32 id);
  // The holder (a CVXHolder) the object keeps units in; null (buildings
  // answer their settlement's).
  virtual CHandleObject* GetHolder() { return nullptr; }
  // ---- items held (CVXScriptObj_Items.cpp); positions count from 0

  // Appends the item unless the inventory is full (GetMaxItems); the object
  // becomes its owner, attributes recalculated, visible refreshed. No item
  // script runs.
  virtual bool InsertItem(CVXItem* item);
  // InsertItem, then (outside the editor) the item's equip script.
  virtual bool AddItem(CVXItem* item);
  // The remove script (outside the editor), the item's other scripts ended,
  // its owner cleared, deleted with destroy; the last item takes its place.
  // Answers the count afterwards (the count unchanged for a bad index).
  virtual i32 RemoveItem(i32 index, bool destroy);
  // The item at index, or null.
  virtual CVXItem* GetItem(i32 index) const;
  // The first position holding the item, or -1.
  virtual i32 GetItemIndex(const CVXItem* item) const;
  // The first position whose item's type id equals the text exactly, or -1.
  virtual i32 FindItem(const std::string& typeId) const;
  // The old item's remove script, then it is deleted; the new item takes its
  // position and starts its equip script (both scripts also in the editor).
  // False for a bad index.
  virtual bool ReplaceItem(i32 index, CVXItem* item);
  virtual i32 GetItemCount() const { return static_cast<i32>(inventory.size()); }
  // The script class's inventory size.
  virtual i32 GetMaxItems() const;
  // Takes the item at index out into a new "DefItemHolder" at the point
  // ((-1, -1): this object's position); whether the holder took it. False
  // when there is no item at index.
  virtual bool DropItem(i32 index, TPoint where);
  // Empties the inventory into one new "DefItemHolder" at the point ((-1,
  // -1): this object's map position, a holder's for a unit inside one, moved
  // to the nearest free land); with keepImportant the other items are
  // deleted; with no place on the map every item is deleted.
  virtual void DropAllItems(bool keepImportant, TPoint where);

  // ---- the command script's end (CVXScriptObj_Queue.cpp)

  // The end of script slot `slot` (stopped: a native stopped it): behaviours
  // restart one interval later; slot 0 runs the finish script, drops the
  // front command and starts the next one unless the object is dead.
  virtual void OnThreadEnd(i32 slot, i32 stopped);

  // ---- further operations

  // The script name; "" when unnamed.
  std::string GetName() const;
  // Names, renames, or (empty text) unnames the object; answers 1.
  i32 SetName(const std::string& text);
  // The class's race number (0-3; -1 without a class).
  i32 GetRace() const;
  // Stores action; with no animation pending, the action state step at once.
  void SetAction(i32 value);
  // The owner index 0-15, -1 without owner.
  i32 GetPlayerIndex() const;
  CVXPlayer* GetPlayer() const { return player; }

  // The death hooks, at most once per object. False: a hook erased the
  // object; nothing of it may be read any more.
  static bool OnDeath(CVXScriptObj* object);
  // The hooks of a kill made by this object (the victim is kept until they
  // end). False: a hook erased this object.
  bool OnKill(CVXScriptObj* victim);
  static bool IsDeadOrNull(const CVXScriptObj* object) { return !object || object->IsDead(); }

  // A command of a kind for a method of the object's class with the kind's
  // prototype; null for a kind outside 0-5 or no such method. Not queued.
  static CVXCmd* CreateCommand(CVXScriptObj* object, const char* method, i32 kind, const TVXCmdArgs& args = {});
  // CreateCommand of kind 0, 1 or 2 for a target as the list functions and
  // the dispatch give it (none, a point, an object).
  static CVXCmd* CreateCommandFor(CVXScriptObj* object, const char* method, const TVXCmdTarget& target);
  // Removes the command at index (refunded when it has costs); index 0 ends
  // the running command through the thread machinery. Answers the count for
  // an index beyond the queue, 0 while the scripts never started.
  i32 RemoveCommand(i32 index);
  CVXCmd* GetCommand(i32 index) const;
  i32 GetCommandCount() const { return static_cast<i32>(cmdlist.size()); }
  // The queue position of the command with that command id, -1 for none.
  i32 FindCommandById(i32 id) const;
  // Starts the front command; an empty queue gets "idle" first.
  void StartNextCommand();
  // Runs the finish method of the running command (index 0) with its
  // description's texts, telling it whether it was cancelled; the command
  // stays queued. Nothing with an empty queue. False: the finish method
  // erased the object.
  bool NotifyCommandEnd(bool cancelled);
  // The equip script of every held item, in inventory order.
  void StartItemEquipScripts();
  // The interface messages "item added" (0x17050007) and "item removed"
  // (0x17050004) with the object and the item, only while the object is in
  // the local selection; nothing for a null object.
  static void NotifyUIItemAdded(CVXScriptObj* object, CVXItem* item);
  static void NotifyUIItemRemoved(CVXScriptObj* object, CVXItem* item);
  // The die scripts of the held items (at once, inventory order), then the
  // attached-die scripts of the hero's items (this object a hero, or the
  // hero of this unit's army) with this object; items gone meanwhile skipped.
  void RunItemDieScripts();
  // The kill scripts of the held items with the victim, inventory order,
  // then the attached-kill scripts of the hero's items.
  void RunItemKillScripts(CVXScriptObj& victim);
  // Ends the running scripts of every held item.
  void EndItemScripts();
  // Frees the held items' handles (off the map), and gives them new ones.
  void FreeItemHandles();
  void RenewItemHandles();
  // Every held item leaves and is deleted.
  void DeleteHeldItems();
  // Whether the class lets the method run on the target / at the point.
  bool CanRunMethodOn(const char* method, CVXScriptObj* target);
  bool CanRunMethodAt(const char* method, TPoint point);
  // Section `scope`: tag "properties" with "count", then count tags "object"
  // each holding an object reference named `element`. Loading appends.
  static void PersistCommandQueue(CVXPersistStream& stream, std::deque<CVXCmd*>& queue, const char* scope,
                                  const char* element);

  // The object whose death hooks ran (OnDeath).
  bool HasDied() const { return Died != 0; }
  const std::deque<CVXCmd*>& GetCommands() const { return cmdlist; }
  const std::vector<i32>& GetDisabledCommands() const { return disabled; }

  // ---- targeting, perception and rescue (CVXScriptObj_Target.cpp)

  // Edge distances: the centre distance (integer square root of 64-bit
  // squares) minus this class's radius, and for an object the other's too.
  i32 GetDistanceTo(const CVXScriptObj& other) const;
  i32 GetDistanceToPoint(i32 x, i32 y) const;
  // minrange <= edge distance <= range.
  bool IsInRange(const CVXScriptObj& other) const;
  bool IsPointInRange(i32 x, i32 y) const;
  // sight != 0 and edge distance <= sight (sight 0 sees nothing at all).
  bool IsInSight(const CVXScriptObj& other) const;
  bool IsPointInSight(i32 x, i32 y) const;
  // IsValidTarget, the target not hidden (0x200000), and in range.
  bool CanAttack(CVXScriptObj* target);
  // The owner's relations word for the other's owner lacks the allied bit.
  bool IsEnemy(const CVXScriptObj& other) const;
  // The game time the running animation reaches its action moment, plus the
  // flight (the first animation) of the class's projectile class.
  i32 GetHitTime() const;
  // Shows or hides the object (flag 0x200000 in the object and its cell),
  // with a "show_feedback" / "hide_feedback" mark when the state changes.
  void SetVisible(bool on);
  // "DefItemHolder" always; the player's see flags meet the owner bits; not
  // while hidden; else the map object's fog test.
  bool IsVisibleToPlayer(i32 player) override;
  // Whether the candidate takes this rescue-owned object: another live,
  // non-template unit, of another owner than this object's, not player 14's,
  // not an "Animal".
  bool IsRescuer(const CVXScriptObj& candidate) const;

  // ---- presentation (CVXScriptObj_Present.cpp)

  // The health bar an object shows: length -1 none; 15-bit colour; offset.
  struct THealthBar {
    i32 length = -1;
    i32 colour = -1;
    i32 offset = 0;
  };
  // The bar for the view's bar mode and the local player's relations.
  THealthBar GetHealthBar(i32 barMode) const;
  // The base's animation, then owner colour, level mark, selection colour,
  // translucency, the health bar and the blink highlights on the visible.
  void UpdateVisibleAnim() override;
  // Objects that are not units: the running animation's class sound, near
  // the view and visible to the local player.
  void PlayAnimSound() override;
  // The named sound at the object, near the view and visible to the local player.
  void PlaySound(const char* soundName);
  // anim plus a draw in [0, variants - 1] from the synchronised generator
  // (always drawn); variants: 1 to 4 while anim + 1.. + 3 exist.
  static i32 PickAnimVariant(const TVXEntityDesc* entity, i32 anim);
  // The first animation 0-27 whose transition keys are the pair; -1 none.
  static i32 FindAnimByKey(const TVXEntityDesc* entity, i32 key1, i32 key2);

  // ---- fields, in the order of the record

  CVXPlayer* player = nullptr;       // owner record; null until the first SetPlayer
  i32 DebugMark = 0;                 // prints while equal to g_ObjDebugGeneration
  std::vector<i32> disabled;         // disabled command ids, insertion order
  u16 name = SCRIPTOBJ_UNNAMED;      // handle of the naming CVXNamedObjQuery
  std::deque<CVXCmd*> cmdlist;       // owned; element 0 runs in slot 0
  i32 cmdenabled = 1;                // 0: every command counts as disabled
  i32 Died = 0;                      // OnDeath ran
  i32 health = 0;                    // current health
  i32 maxhealth = 0;                 // from the class
  i32 sight = 0;                     // sight radius in map units
  i32 range = 0;                     // attack range
  i32 minrange = 0;                  // minimum attack range (class min_range)
  i32 minattack = 0;
  i32 maxattack = 0;
  i32 attackRating = 0;              // added to the level in the attack roll
  i32 defensemelee = 0;              // class defense_slash
  i32 defenserange = 0;              // class defense_pierce
  std::string method;                // method of the running command; "" none
  i32 progressstarttime = 0;         // game time the shown progress started
  i32 progressfinishtime = PROGRESS_NONE;  // its end; PROGRESS_NONE: none
  i32 action = OBJACTION_NONE;          // EScriptObjAction
  std::vector<CVXItem*> inventory;      // owned held items, inventory order

  // Not saved: hooks never run across a save.
  i32 hookDepth = 0;                    // CVXHookScope of this object open
  bool eraseAfterHooks = false;         // Erase asked for while they were

 protected:
  // Inside a hook scope: marks the erase for the outermost scope's end and
  // answers true. Every Erase override asks this first.
  bool EraseWaitsForHooks();
  // Erase's second half: hooks, visible hidden, threads killed, deleted.
  void EraseNow();
  // The rescue scan of thread 63: the first rescuer in sight takes the object.
  void RescueScanThread();
  // The slot 0 part of the end of a script: finish script, animation stop.
  // False: the finish script erased the object.
  bool OnScriptEnded(i32 slot, i32 stopped);
  // Starts the behaviour scripts 1..N.
  void StartBehaviourScripts();
  // Starts the front command when the scripts run but nothing runs in slot 0.
  void StartWaitingCommand();
  // Out of the local player's selection (the interface's), the flag cleared.
  void LeaveLocalSelection();
  // The running animation's class sound at the object (near the view and
  // visible to the local player), heard as far as distance at priority.
  void PlayRunningAnimSound(i32 distance, i32 priority);
};

// The equip scripts of the items of every script object on the current map
// that is not a template (a game starts on its map).
void StartItemEquipScriptsOnMap();

// Registers CVXScriptObj under its class number (18) and the classes derived
// from it (CVXUnit, 16).
void RegisterScriptObjClasses(CVXClassRegistry& registry);

// An object's own hooks (die, kill, finish, enter and item scripts) run
// inside one of these, together with the code around them that still reads
// the object: an Erase of the object from inside only marks it, and the
// outermost scope erases it as it ends. End answers whether the object is
// still there; after false nothing of it may be read.
class CVXHookScope {
 public:
  explicit CVXHookScope(CVXScriptObj& held) : object(&held) { ++held.hookDepth; }
  ~CVXHookScope() { (void)End(); }
  CVXHookScope(const CVXHookScope&) = delete;
  CVXHookScope& operator=(const CVXHookScope&) = delete;

  // Closes the scope once; later calls answer the first one's answer.
  [[nodiscard]] bool End();

 private:
  CVXScriptObj* object;
  bool alive = true;
};

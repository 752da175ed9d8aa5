/*
 * Groups the objects behind the current selection (a hero's army, a holder's units or a mixed
 * selection) into a row of icons with summed health and counts, and turns clicks on them into a
 * new selection. Messages lead to Refresh, which walks the objects through VisitListed and files
 * each under a key, either its hero's or its class and owner's. The entries, the groups map and
 * the class slots describe the same row and must change together. Clicks only mark entries;
 * ApplyMarks later walks the objects again and selects the marked ones. That new selection
 * rebuilds the row, so entry references and indices must not be relied on after it.
 */
#include "game/ui/CVXUIHolder.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/core/CHandleObject.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXImage.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXHolder.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/GameView.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Relation bits the selection's owner must grant the local player before a
// click picks or orders anything: cease fire or shared control.
constexpr u32 PICK_RELATIONS = 0x21;

// Handles are looked up again at each use because the object may be gone or be of another kind;
// callers test the result for null.
CVXScriptObj* ScriptObjAt(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }

bool IsHero(const CVXScriptObj& object) { return (object.dwFlags & MAPOBJ_HERO) != 0; }

// The hero a unit follows; HANDLE_NONE for none (and for other objects).
THandle HeroOf(const CVXScriptObj& object) {
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(&object));
  return unit ? static_cast<THandle>(unit->hero) : HANDLE_NONE;
}

// A missing player or an ID outside 0 to PLAYER_COUNT - 1 becomes HOLDER_NO_OWNER. The result is
// packed into class keys and indexes a class's slots, so a raw ID must not get through.
i32 OwnerOf(const CVXScriptObj& object) {
  const CVXPlayer* owner = object.GetPlayer();
  return owner && owner->ID >= 0 && owner->ID < static_cast<i32>(PLAYER_COUNT) ? owner->ID
                                                                                : static_cast<i32>(HOLDER_NO_OWNER);
}

// Healths come from class files and scripts: a group's sum (of at most
// 65,536 objects, each within 32 bits) fits 64 bits and is cut to the bar's.
i32 ClampHealth(i64 sum) {
  // Three objects of 1,000,000,000 health sum to 3,000,000,000, which is cut to 2,147,483,647; a
  // plain cast would turn it negative.
  return static_cast<i32>(std::clamp<i64>(sum, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

const CBitmap* IconOf(const CVXScriptObj& object) {
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(&object));
  // A unit's own picture wins over its class's. Each link of the chain may be null, and the result
  // is null when the class has no icon either.
  if (unit && unit->icon && unit->icon->bitmap && unit->icon->bitmap->GetBitmap()) return unit->icon->bitmap->GetBitmap();
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass && scriptClass->icon ? scriptClass->icon->GetBitmap() : nullptr;
}

// The single-hero view: one selected object, a hero; his army is the list.
bool SingleHeroView(const CVXUserInput& input) {
  const CVXSelection& selection = input.GetSelection();
  const CVXScriptObj* first = ObjectCast<CVXScriptObj>(selection.GetFirst());
  return selection.Count() == 1 && first && IsHero(*first);
}

bool ListedHero(const std::vector<THandle>& heroes, THandle hero) {
  return std::find(heroes.begin(), heroes.end(), hero) != heroes.end();
}

// Calls visit(handle, object) for each existing object behind the selection:
// a hero's army, the units of a holder, or the selected objects in order
// and then the armies of the selected heroes. One walk: every refresh makes
// it. False when there is nothing to show (no first object, no holder, or a
// selection of one class, whose visits the caller drops).
template <class Visit>
bool VisitListed(const CVXSelection& selection, Visit&& visit) {
  const CVXScriptObj* first = ObjectCast<CVXScriptObj>(selection.GetFirst());
  if (!first) return false;
  const auto visitAll = [&](const auto& handles) {
    for (THandle handle : handles) {
      if (const CVXScriptObj* object = ScriptObjAt(handle)) visit(handle, *object);
    }
  };
  if (selection.Count() < 2) {
    if (IsHero(*first)) {
      // Only the army is visited, not the hero himself. An empty army still returns true, so
      // callers must notice for themselves that nothing was visited.
      if (const auto* hero = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(first))) visitAll(hero->army.handles);
      return true;
    }
    // A lone object that is no hero stands for the holder it is in: its fellow units there are
    // listed, whatever their classes.
    const auto* holder = ObjectCast<CVXHolder>(const_cast<CVXScriptObj*>(first)->GetHolder());
    if (!holder) return false;
    visitAll(holder->unitList.handles);
    return true;
  }
  const CVXScriptClass* firstClass = first->GetScriptClass();
  bool oneClass = true;
  std::vector<const CVXHero*> heroes;
  for (THandle handle : selection.GetHandles()) {
    const CVXScriptObj* object = ScriptObjAt(handle);
    if (!object) continue;
    // Classes are compared by pointer, and one object that differs from the first settles it. The
    // answer is known only after the walk, which is why visits happen before a false result.
    oneClass = oneClass && object->GetScriptClass() == firstClass;
    if (IsHero(*object)) {
      if (const auto* hero = ObjectCast<CVXHero>(const_cast<CVXScriptObj*>(object))) heroes.push_back(hero);
    }
    visit(handle, *object);
  }
  // The armies come after the whole selection, so a selected hero has been visited before the
  // units that reach the walk through his army.
  for (const CVXHero* hero : heroes) visitAll(hero->army.handles);
  return !oneClass;
}

// The marker for an unset text becomes an empty string, so callers need only test for emptiness
// before falling back.
std::string ClassText(const std::string& text) { return text == CLASS_TEXT_UNSET ? std::string() : text; }

// The help line's texts: the game's translation of the format, else the
// plain English form.
std::string HeroText(const std::string& name, i32 level) {
  char line[256];
  // The digit behind each conversion gives the argument's number: %s1 is the name, %d2 the level.
  // Both branches write at most 255 characters and the terminator.
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(line, sizeof line, "%s1 (level %d2)", name.c_str(), level);
  std::snprintf(line, sizeof line, "%s (level %d)", name.c_str(), level);
  return line;
}

std::string OneText(const std::string& name) {
  char line[256];
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(line, sizeof line, "One %s1", name.c_str());
  std::snprintf(line, sizeof line, "One %s", name.c_str());
  return line;
}

std::string CountText(i32 count, const std::string& plural) {
  char line[256];
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(line, sizeof line, "%d1 %s2", count, plural.c_str());
  std::snprintf(line, sizeof line, "%d %s", count, plural.c_str());
  return line;
}

}  // namespace

CVXUIHolder::CVXUIHolder(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CVXUIIconList(newParent, newRect, newStyle) {}

CVXUIHolder::~CVXUIHolder() = default;

// OnItemEvent tests this before it asks the user input for held keys.
bool CVXUIHolder::Active() const { return CurrentSelectionClass() != nullptr && condition.IsShown(); }

// The three stores go together. Class keys hold positions in classSlots, so an entry that outlived
// the slots could later resolve to a different class.
void CVXUIHolder::Empty() {
  RemoveAllEntries();
  groups.clear();
  classSlots.clear();
}

// Finds the class's number or appends the class with its slots at -1, meaning no entry. Numbers
// are positions in classSlots and stay fixed until Empty, since removing an entry only resets its
// slot.
u32 CVXUIHolder::ClassKey(const CVXScriptClass* scriptClass, i32 owner) {
  auto found = std::find_if(classSlots.begin(), classSlots.end(),
                            [scriptClass](const TClassSlots& slots) { return slots.scriptClass == scriptClass; });
  if (found == classSlots.end()) {
    found = classSlots.insert(classSlots.end(), TClassSlots{});
    found->scriptClass = scriptClass;
    found->entry.fill(-1);
  }
  const auto number = static_cast<u32>(found - classSlots.begin());
  // The low five bits hold the owner and the bits above them the class number: number 3 with owner
  // 2 gives 3 * 32 + 2 = 98, plus the HOLDER_CLASS_KEY bit that tells it from a hero's key.
  return HOLDER_CLASS_KEY | (number << 5) | (static_cast<u32>(owner) & 0x1F);
}

// Undoes ClassKey: 98 without the flag bit gives number 98 >> 5 = 3 and owner 98 & 31 = 2. Null
// for a hero's key, an unknown number or an owner past HOLDER_NO_OWNER. The pointer lasts only
// until classSlots grows or is cleared.
i32* CVXUIHolder::ClassSlot(u32 key) {
  if (!(key & HOLDER_CLASS_KEY)) return nullptr;
  const u32 number = (key & ~HOLDER_CLASS_KEY) >> 5;
  const u32 owner = key & 0x1F;
  if (number >= classSlots.size() || owner > HOLDER_NO_OWNER) return nullptr;
  return &classSlots[number].entry[owner];
}

i32 CVXUIHolder::FindEntry(u32 key) const {
  i32 index = -1;
  // Class groups, the many, by their number and owner; heroes by the map.
  if (const i32* slot = const_cast<CVXUIHolder*>(this)->ClassSlot(key)) {
    index = *slot;
  } else if (!(key & HOLDER_CLASS_KEY)) {
    const auto found = groups.find(key);
    if (found != groups.end()) index = found->second.entry;
  }
  // A remembered index counts only if it lies in the row and the entry there still carries the
  // key; otherwise the group is treated as absent.
  return index >= 0 && index < GetCount() && EntryAt(index).words[HOLDER_WORD_KEY] == key ? index : -1;
}

THandle CVXUIHolder::GroupHero(i32 index) const {
  if (index < 0 || index >= GetCount()) return HANDLE_NONE;
  const auto found = groups.find(EntryAt(index).words[HOLDER_WORD_KEY]);
  return found == groups.end() ? HANDLE_NONE : found->second.hero;
}

const CVXScriptClass* CVXUIHolder::GroupClass(i32 index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  const auto found = groups.find(EntryAt(index).words[HOLDER_WORD_KEY]);
  return found == groups.end() ? nullptr : found->second.scriptClass;
}

// Needed after removals, because later entries move down: with entry 1 of 0, 1, 2 gone, the old
// entry 2 sits at 1 while its group and slot still say 2.
void CVXUIHolder::Reindex() {
  for (i32 i = 0; i < GetCount(); ++i) {
    const u32 key = EntryAt(i).words[HOLDER_WORD_KEY];
    const auto found = groups.find(key);
    if (found != groups.end()) found->second.entry = i;
    if (i32* slot = ClassSlot(key)) *slot = i;
  }
}

bool CVXUIHolder::ListObjects(std::vector<THandle>& out) {
  out.clear();
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return false;
  const bool shown = VisitListed(input->GetSelection(), [&](THandle handle, const CVXScriptObj&) { out.push_back(handle); });
  // The walk may have delivered handles before it found the selection to be of one class, so they
  // are dropped here.
  if (!shown) out.clear();
  return shown;
}

// Appends an entry that already counts one object with the founder's health, so the caller must
// not count that object again. The key must be the one the caller looked up, or the next object of
// the group would found a second entry.
void CVXUIHolder::AddGroup(const CVXScriptObj& founder, u32 flags, u32 key) {
  TVXIconEntry entry;
  entry.icon = IconOf(founder);
  entry.transparentIcon = true;
  entry.overlay = noSelFrame;
  entry.barValue = founder.health;
  entry.barMax = founder.maxhealth;
  entry.number = 1;
  entry.words[HOLDER_WORD_KEY] = key;
  entry.words[HOLDER_WORD_FLAGS] = flags;
  entry.words[HOLDER_WORD_PICKS] = 0;
  entry.words[HOLDER_WORD_OWNER] = static_cast<u32>(OwnerOf(founder));
  AddEntry(entry);
  TGroup& group = groups[key];
  group = TGroup{};
  // The new entry is the last one, so this must follow AddEntry. The class slot gets the same
  // index; a hero's key has no slot and is found through the map.
  group.entry = GetCount() - 1;
  if (i32* slot = ClassSlot(key)) *slot = group.entry;
  if (IsHero(founder)) {
    group.hero = founder.handle;
  } else {
    group.scriptClass = founder.GetScriptClass();
  }
}

// With rebuild the row starts from nothing and loses its marks. Without it the entries stay in
// place, are counted again from zero, and those left without an object are removed at the end.
void CVXUIHolder::Refresh(bool rebuild) {
  if (rebuild) Empty();
  if (!condition.IsShown()) {
    Empty();
    ModifyStyle(UIS_INACTIVE, 0, 0);
    return;
  }
  ModifyStyle(0, UIS_INACTIVE, 0);
  // The display test passed: the input runs and has a selection class.
  const CVXUserInput* input = ActiveUserInput();
  if (!input) return;
  const CVXSelection& selection = input->GetSelection();
  const bool singleHero = SingleHeroView(*input);
  // Every refresh counts anew: the entries keep their place and marks.
  for (TVXIconEntry& entry : entries) {
    entry.barValue = 0;
    entry.barMax = 0;
    entry.number = 0;
  }
  // The heroes among the listed objects: in a selection of several, the
  // selected ones (heroes join no army); in a holder, those inside it.
  std::vector<THandle> heldHeroes;
  const bool several = selection.Count() >= 2;
  if (!several && !singleHero) {
    (void)VisitListed(selection, [&](THandle handle, const CVXScriptObj& object) {
      if (IsHero(object)) heldHeroes.push_back(handle);
    });
  }
  const auto listedHero = [&](THandle hero) {
    return several ? selection.Contains(hero) : ListedHero(heldHeroes, hero);
  };
  // The sums run in 64 bits beside the entries and are cut to the bar's
  // range once.
  std::vector<std::array<i64, 2>> sums(entries.size(), std::array<i64, 2>{0, 0});
  bool any = false;
  const bool shown = VisitListed(selection, [&](THandle handle, const CVXScriptObj& object) {
    any = true;
    const bool hero = IsHero(object);
    const THandle leaderHandle = hero ? HANDLE_NONE : HeroOf(object);
    // A unit is filed under its hero only when that hero is listed too. In the single-hero view
    // the leader stays null, so the army is split by class instead of collapsing into one icon.
    const CVXScriptObj* leader =
        leaderHandle == HANDLE_NONE || singleHero || !listedHero(leaderHandle) ? nullptr : ScriptObjAt(leaderHandle);
    const CVXScriptObj* founder = &object;
    u32 flags = 0;
    u32 key = 0;
    i32 index = -1;
    if (hero || leader) {
      // A hero's own group, or his army's in a selection that lists him.
      key = HeroKey(hero ? handle : leaderHandle);
      flags = hero ? HOLDER_HERO_GROUP | HOLDER_HERO_LISTED : HOLDER_HERO_GROUP;
      founder = hero ? &object : leader;
      index = FindEntry(key);
    } else {
      // The class's number by a look along the few met so far.
      const CVXScriptClass* scriptClass = object.GetScriptClass();
      const u32 owner = static_cast<u32>(OwnerOf(object));
      size_t number = 0;
      while (number < classSlots.size() && classSlots[number].scriptClass != scriptClass) ++number;
      if (number == classSlots.size()) {
        // A class met for the first time has no entry yet: the index stays -1 and a group is
        // founded below.
        key = ClassKey(scriptClass, static_cast<i32>(owner));
      } else {
        key = HOLDER_CLASS_KEY | (static_cast<u32>(number) << 5) | owner;
        const i32 slot = classSlots[number].entry[owner];
        // The slot is used without comparing the entry's key as FindEntry does. It is therefore
        // vital that AddGroup sets it, a removal writes -1 and Reindex renumbers it.
        index = slot >= 0 && slot < GetCount() ? slot : -1;
      }
    }
    if (index < 0) {
      AddGroup(*founder, flags, key);
      // AddGroup appended one entry, so one pair is appended here to keep sums[i] beside
      // entries[i]. The return skips the counting below, as the new entry starts at one.
      sums.push_back({founder->health, founder->maxhealth});
      return;
    }
    TVXIconEntry& entry = EntryAt(index);
    ++entry.number;
    sums[static_cast<size_t>(index)][0] += object.health;
    sums[static_cast<size_t>(index)][1] += object.maxhealth;
    if (hero) entry.words[HOLDER_WORD_FLAGS] |= HOLDER_HERO_LISTED;
  });
  // Covers an empty army or holder, where the walk succeeds without a visit, and a selection of
  // one class, whose groups were already built during the walk and must go.
  if (!shown || !any) {
    Empty();
    return;
  }
  for (size_t i = 0; i < sums.size() && i < entries.size(); ++i) {
    entries[i].barValue = ClampHealth(sums[i][0]);
    entries[i].barMax = ClampHealth(sums[i][1]);
  }
  bool removed = false;
  // Runs from the back so that a removal moves only entries already handled. The group and the
  // slot are cleared first, while the entry still holds its key.
  for (i32 i = GetCount() - 1; i >= 0; --i) {
    TVXIconEntry& entry = EntryAt(i);
    if (entry.number == 0) {
      groups.erase(entry.words[HOLDER_WORD_KEY]);
      if (i32* slot = ClassSlot(entry.words[HOLDER_WORD_KEY])) *slot = -1;
      RemoveEntry(i);
      removed = true;
      continue;
    }
    // A hero's own entry counts his army: alone he shows no number.
    const u32 both = HOLDER_HERO_GROUP | HOLDER_HERO_LISTED;
    // A hero with three units is counted as 4 and shows 3; counted as 1 he gets ICON_NO_NUMBER. A
    // group whose hero is not listed keeps its full count.
    if ((entry.words[HOLDER_WORD_FLAGS] & both) == both) entry.number = entry.number == 1 ? ICON_NO_NUMBER : entry.number - 1;
  }
  if (removed) Reindex();
}

i32 CVXUIHolder::OnMessage(TMessage* msg) {
  // Only this form of the message discards the row and its marks. The other messages handled here
  // recount in place, so marks gathered under Shift survive a unit joining or leaving.
  const bool selectionChanged = msg->id == UIM_SELECTION_CHANGED && msg->param1 == 0;
  if (selectionChanged || msg->id == UIM_SELECTION_CHANGED || msg->id == UIM_PANEL_REFRESH ||
      msg->id == HERO_MSG_UNIT_JOINED || msg->id == HERO_MSG_UNIT_LEFT) {
    Refresh(selectionChanged);
    Invalidate(nullptr, 1);
  }
  return CVXUIIconList::OnMessage(msg);
}

void CVXUIHolder::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (!CurrentSelectionClass()) return;
  // Clicks made with Shift held only gather marks; letting go of the key turns them into the
  // selection.
  if (event == UIM_KEYUP && key == VKEY_SHIFT && condition.IsShown()) ApplyMarks();
  CVXUIIconList::OnKey(event, key, code);
}

void CVXUIHolder::ApplyMarks() {
  CVXUserInput* input = ActiveUserInput();
  if (!input) return;
  const bool singleHero = SingleHeroView(*input);
  // The handles are copied before anything is selected, because the walk reads the very selection
  // that is cleared below. If nothing is listed, the loop does nothing and the marks are merely
  // wiped.
  std::vector<THandle> listed;
  (void)ListObjects(listed);
  bool cleared = false;
  for (THandle handle : listed) {
    CVXScriptObj* object = ScriptObjAt(handle);
    if (!object) continue;
    i32 index = -1;
    if (IsHero(*object)) {
      index = FindEntry(HeroKey(handle));
    } else {
      const THandle hero = HeroOf(*object);
      // Mirrors the grouping of Refresh: a unit belongs to its hero's entry if there is one,
      // otherwise to its class and owner's. If the two rules drift apart, a click selects other
      // objects than the icon stands for.
      const i32 heroIndex = hero != HANDLE_NONE && !singleHero ? FindEntry(HeroKey(hero)) : -1;
      if (heroIndex >= 0) {
        // A mark on a hero's own entry picks the hero alone.
        if (EntryAt(heroIndex).words[HOLDER_WORD_FLAGS] & HOLDER_HERO_LISTED) continue;
        index = heroIndex;
      } else {
        index = FindEntry(ClassKey(object->GetScriptClass(), OwnerOf(*object)));
      }
    }
    if (index < 0) continue;
    TVXIconEntry& entry = EntryAt(index);
    if (!(entry.words[HOLDER_WORD_FLAGS] & HOLDER_MARKED)) continue;
    if (!cleared) {
      // Cleared once, at the first object with a marked entry, so without marks the player's
      // selection stays untouched.
      input->ClearSelection(false);
      cleared = true;
    }
    // Picks are spent in listing order: an entry of five units with two picks yields its first two
    // and passes over the rest.
    if (entry.words[HOLDER_WORD_PICKS] > 0) {
      input->AddToSelection(object, false);
      --entry.words[HOLDER_WORD_PICKS];
    }
  }
  for (TVXIconEntry& entry : entries) {
    entry.words[HOLDER_WORD_FLAGS] &= ~HOLDER_MARKED;
    entry.words[HOLDER_WORD_PICKS] = 0;
    entry.overlay = noSelFrame;
  }
  Invalidate(nullptr, 1);
  // The selection's rebuild reaches this panel: the entries are not used after it.
  if (cleared) input->ApplySelection(0);
}

void CVXUIHolder::Click(i32 index, bool ctrl, bool shift) {
  if (index >= 0 && index < GetCount()) {
    TVXIconEntry& entry = EntryAt(index);
    u32& flags = entry.words[HOLDER_WORD_FLAGS];
    u32& picks = entry.words[HOLDER_WORD_PICKS];
    if (ctrl) {
      // Each Ctrl click asks for one more object of the group, so three of them on an unmarked
      // entry pick three.
      flags |= HOLDER_MARKED;
      ++picks;
    } else {
      // A plain click toggles the whole group: the first marks it with HOLDER_PICK_ALL, the next
      // takes the mark and its picks away.
      flags ^= HOLDER_MARKED;
      picks = (flags & HOLDER_MARKED) ? HOLDER_PICK_ALL : 0;
    }
    entry.overlay = (flags & HOLDER_MARKED) ? selFrame : noSelFrame;
    Invalidate(nullptr, 1);
  }
  // Stands outside the block because the entry and the references into it may not outlive
  // ApplyMarks. An index off the row still applies marks set earlier.
  if (!shift) ApplyMarks();
}

void CVXUIHolder::AttachSelection(i32 index) {
  const u32 key = EntryAt(index).words[HOLDER_WORD_KEY];
  const auto group = groups.find(key);
  if (group == groups.end()) return;
  const THandle hero = group->second.hero;
  // A hero group's key must equal its hero's handle and the hero must still exist; otherwise the
  // row is out of date and is emptied.
  if (hero != static_cast<THandle>(key) || !ScriptObjAt(hero)) {
    Empty();
    return;
  }
  CVXUserInput* input = ActiveUserInput();
  CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  if (!input || !local) return;
  // A copy, since ApplyMarks may replace the selection with the marked units. These handles are
  // added back at the end, apart from objects that no longer exist.
  const std::vector<THandle> remembered = input->GetSelection().GetHandles();
  ApplyMarks();
  // The order goes the command road: the game checks the hero and the army
  // when it runs, on every machine alike.
  TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd("attach") : nullptr;
  const CVXSelection& selection = input->GetSelection();
  if (info && selection.Count() != 0 && selection.IsControllable()) {
    // The command is given the hero's handle and the local player's ID but no list of units, so
    // the selection is synchronised before it is posted.
    input->SyncSelection();
    auto command = std::make_unique<CVXCmdUI>();
    command->info = info;
    command->handle = hero;
    command->Init(local->ID);
    (void)g_Game->PostCommand(std::move(command));
    input->ClearSelection(false);
  }
  for (THandle handle : remembered) {
    if (CVXScriptObj* object = ScriptObjAt(handle)) input->AddToSelection(object, false);
  }
  input->ApplySelection(0);
}

void CVXUIHolder::RightClick(i32 index, bool shift) {
  if (index < 0 || index >= GetCount()) return;
  const TVXIconEntry& entry = EntryAt(index);
  if (shift) {
    if (entry.words[HOLDER_WORD_FLAGS] & HOLDER_HERO_GROUP) AttachSelection(index);
    return;
  }
  const auto group = groups.find(entry.words[HOLDER_WORD_KEY]);
  const CVXScriptClass* scriptClass = nullptr;
  if (group != groups.end()) {
    const CVXScriptObj* hero = ScriptObjAt(group->second.hero);
    // A hero group stores no class of its own, so the class comes from the living hero. With him
    // gone it is null and the general help below is shown.
    scriptClass = hero ? hero->GetScriptClass() : group->second.scriptClass;
  }
  const std::string topic = scriptClass ? ClassText(scriptClass->help) : std::string();
  if (!topic.empty()) {
    (void)ShowHelpTopic(topic.c_str(), nullptr);
    return;
  }
  const CHashIni* constants = g_GameViewHost->Constants();
  const char* fallback = constants ? constants->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
  if (fallback && *fallback) ShowControlHelp(this, fallback);
}

void CVXUIHolder::Console(const char* line) {
  // The text goes through "%s" so that a percent sign in it is not read as a format. The row is
  // emptied afterwards, so callers must not touch their entry or group again.
  if (CVXConsole* console = g_Game ? g_Game->GetConsole() : nullptr) console->Printf("%s", line);
  Empty();
}

void CVXUIHolder::UpdateHelp(i32 index) {
  std::string text;
  if (index >= 0 && index < GetCount()) {
    const TVXIconEntry& entry = EntryAt(index);
    const u32 key = entry.words[HOLDER_WORD_KEY];
    const auto group = groups.find(key);
    if (group == groups.end()) {
      Console("Cant find the key");
    } else if (entry.words[HOLDER_WORD_FLAGS] & HOLDER_HERO_GROUP) {
      const auto* hero = ObjectCast<CVXUnit>(ScriptObjAt(group->second.hero));
      if (!hero || group->second.hero != static_cast<THandle>(key)) {
        Console("pHero == NULL");
      } else {
        text = HeroText(hero->GetDisplayName(), hero->GetLevel());
      }
    } else if (const CVXScriptClass* scriptClass = group->second.scriptClass) {
      const std::string name = ClassText(scriptClass->displayName);
      if (entry.number == 1) {
        text = OneText(name);
      } else {
        std::string plural = ClassText(scriptClass->displayNamePlural);
        // Without a plural text an "s" is added: three of "Archer" read "3 Archers".
        if (plural.empty()) plural = name + "s";
        text = CountText(entry.number, plural);
      }
    } else {
      Console("pClass == NULL");
    }
  }
  // Also reached with an index off the row or after a console message; the empty text then clears
  // both the control's help and the game's help line.
  SetHelpText(text.c_str());
  CVXConsoleLine* line = g_Game ? g_Game->GetHelpText() : nullptr;
  // The line is set only when its text differs, with a null text counting as empty, so repeated
  // hover events do not set it again.
  if (line && text != (line->GetText() ? line->GetText() : "")) line->SetText(text.c_str());
}

void CVXUIHolder::OnItemEvent(i32 index, i32 kind) {
  if (!Active()) return;
  CVXUserInput* input = ActiveUserInput();
  // The held keys, not the kind of click, decide what Click does; the five left-click kinds below
  // are handled alike.
  const bool shift = input->IsKeyHeld(VKEY_SHIFT);
  const bool ctrl = input->IsKeyHeld(VKEY_CONTROL);
  if (kind != ICON_EVENT_HOVER) {
    const CVXScriptObj* first = FirstSelectedObject();
    const CVXPlayer* owner = first ? first->GetPlayer() : nullptr;
    const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
    // The selection's owner must grant the local player at least one of the two bits: relations of
    // 0x20 give 0x20 & 0x21 = 0x20 and pass. The ID is checked first because it indexes the
    // relations.
    const bool granted = owner && local && local->ID >= 0 && local->ID < static_cast<i32>(PLAYER_COUNT) &&
                         (owner->relations[local->ID] & PICK_RELATIONS);
    if (granted) {
      switch (kind) {
        case ICON_EVENT_CLICK:
        case ICON_EVENT_CTRL_CLICK:
        case ICON_EVENT_SHIFT_CLICK:
        case ICON_EVENT_ALT_CLICK:
        case ICON_EVENT_DOUBLE_CLICK:
          Click(index, ctrl, shift);
          break;
        case ICON_EVENT_RIGHT_CLICK:
          RightClick(index, shift);
          break;
        default:
          break;
      }
    }
  }
  // What the events did may have rebuilt the row: the index is checked anew.
  if (condition.IsShown()) UpdateHelp(index);
}

void CVXUIHolder::DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x) {
  if (back) {
    TVXDrawEffects effects;
    // HOLDER_NO_OWNER is no player, so the number is capped at the last one. The effect counts
    // from 1: owner 0 is passed as 1. The back is drawn before the base class paints the icon over
    // it.
    const u32 owner = std::min<u32>(entry.words[HOLDER_WORD_OWNER], PLAYER_COUNT - 1);
    effects.Add(EFFECT_PLAYER, static_cast<i32>(owner) + 1);
    back->DrawEffects(*dc, x, rect.top, &effects);
  }
  CVXUIIconList::DrawItem(dc, entry, x);
}

TErrorId UIReadHolder(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // The row paints only its icons: what lies under the rest shows through.
  auto* holder = MakeGameControl<CVXUIHolder>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!holder) return ERR_BADPARAMS;
  if (TErrorId err = UIReadIconListKeys(holder, reader)) return err;
  TWinPoint point{-1, -1};
  // Both frames are required, as marking an entry swaps its overlay between them; the control is
  // refused if either is absent.
  holder->selFrame = UIHoldImage(reader, holder, "SelFrameImage", &point);
  if (!holder->selFrame) {
    return UIRefuseControl(window, reader, "SelFrameImage",
                           "'SelFrameImage' key not found or has invalid value while loading a 'UIHolder' control!");
  }
  holder->noSelFrame = UIHoldImage(reader, holder, "NoSelFrameImage", &point);
  if (!holder->noSelFrame) {
    return UIRefuseControl(window, reader, "NoSelFrameImage",
                           "'NoSelFrameImage' key not found or has invalid value while loading a 'UIHolder' control!");
  }
  char value[UI_INI_VALUE_SIZE];
  char name[UI_INI_VALUE_SIZE];
  const char* rest = nullptr;
  // GetString returns false on success. The back is optional: without the key the row has none,
  // but a key with no name or an image that does not load refuses the control.
  if (!reader->GetString("BackImage", value, sizeof value)) {
    std::unique_ptr<CVXImage> loaded;
    if (!UIIniNextToken(value, name, sizeof name, &rest) || LoadImage(name, 1, 1, DRAW_PLAYER_COLOR, loaded)) {
      return UIRefuseControl(window, reader, "BackImage", nullptr);
    }
    holder->back = std::move(loaded);
  }
  holder->condition.Read(reader);
  return UIReadControl(window, parent, reader);
}

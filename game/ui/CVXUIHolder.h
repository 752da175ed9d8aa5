#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "game/ui/CVXUIIconList.h"
#include "game/ui/TVXDisplayCondition.h"

class CVXImage;
class CVXScriptClass;
class CVXScriptObj;
class CVXUnit;

// The units behind the selection as a row of groups: a selected hero's army
// by class, the units inside a selected building or ship, or a mixed
// selection by hero and by class. Each icon is one group with its summed
// health and its count. A click picks groups into the selection (Shift
// gathers picks until it is released, Ctrl picks one unit more per click),
// Shift with a right click on a hero's group orders the selection to join
// his army, a right click opens the class's help, hovering writes the
// group's name into the help line.

// The entry's words of the holder's row.
inline constexpr size_t HOLDER_WORD_KEY = 0;
inline constexpr size_t HOLDER_WORD_FLAGS = 1;
inline constexpr size_t HOLDER_WORD_PICKS = 2;
inline constexpr size_t HOLDER_WORD_OWNER = 3;
// Entry flags.
inline constexpr u32 HOLDER_MARKED = 0x1;
inline constexpr u32 HOLDER_HERO_GROUP = 0x2;
inline constexpr u32 HOLDER_HERO_LISTED = 0x4;
// A pick count that takes every unit of the group.
inline constexpr u32 HOLDER_PICK_ALL = 0x10000;
// Group keys: a hero's is his handle; a class group's carries this bit, the
// holder's number of the class and the owner (0-15, 16 for none). Keys are
// numbers of this game, never addresses.
inline constexpr u32 HOLDER_CLASS_KEY = 0x80000000u;
inline constexpr u32 HOLDER_NO_OWNER = 16;

class CVXUIHolder : public CVXUIIconList {
  ZV_CLASS(CVXUIHolder, CVXUIIconList)

 public:
  CVXUIHolder(CWindow* parent, const TWinRect* rect, u32 style);
  ~CVXUIHolder() override;

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x) override;
  void OnItemEvent(i32 index, i32 kind) override;

  // The handles behind the current selection (a hero's army, a holder's
  // units, or a mixed selection with its heroes' armies); false when there
  // is nothing to show.
  static bool ListObjects(std::vector<THandle>& out);
  // The groups for the current selection: 0x17050001 keeps the entries,
  // their order and marks; rebuild starts over.
  void Refresh(bool rebuild);
  // Turns the marks into the selection and unmarks every group.
  void ApplyMarks();
  // Forgets every group.
  void Empty();

  // The group key of a hero, and of a class for an owner.
  static u32 HeroKey(THandle hero) { return hero; }
  u32 ClassKey(const CVXScriptClass* scriptClass, i32 owner);
  // The index of the key's entry; -1 none.
  i32 FindEntry(u32 key) const;
  // The group of entry index: its hero (HANDLE_NONE for a class group) and
  // its class (null for a hero group); none for an index out of range.
  THandle GroupHero(i32 index) const;
  const CVXScriptClass* GroupClass(i32 index) const;

  TVXDisplayCondition condition;
  const CBitmap* selFrame{nullptr};    // "SelFrameImage", held by the control
  const CBitmap* noSelFrame{nullptr};  // "NoSelFrameImage", held by the control
  std::unique_ptr<CVXImage> back;      // "BackImage", drawn in the owner's colour

 private:
  struct TGroup {
    THandle hero = HANDLE_NONE;                     // hero groups
    const CVXScriptClass* scriptClass = nullptr;    // class groups
    i32 entry = -1;                                 // its entry's index
  };
  // Whether the panel may act: the display test passes and the input has a
  // selection class.
  bool Active() const;
  void AddGroup(const CVXScriptObj& founder, u32 flags, u32 key);
  void Click(i32 index, bool ctrl, bool shift);
  void RightClick(i32 index, bool shift);
  void AttachSelection(i32 index);
  void UpdateHelp(i32 index);
  void Console(const char* line);
  // The groups' entry indexes after entries went.
  void Reindex();
  // The entry index kept for a class key; null for a hero key.
  i32* ClassSlot(u32 key);

  std::unordered_map<u32, TGroup> groups;
  // The classes met so far, numbered by first sight (their key's number),
  // each with its groups' entry indexes by owner (-1 none): a refresh finds
  // a unit's group without hashing.
  struct TClassSlots {
    const CVXScriptClass* scriptClass = nullptr;
    std::array<i32, HOLDER_NO_OWNER + 1> entry{};
  };
  std::vector<TClassSlots> classSlots;
};

// The reader of "UIHolder": the icon-list keys, "SelFrameImage",
// "NoSelFrameImage", "BackImage" (optional) and the display condition.
[[nodiscard]] TErrorId UIReadHolder(CWindow** window, CWindow* parent, CUIIniReader* reader);

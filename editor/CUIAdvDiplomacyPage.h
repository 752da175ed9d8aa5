#pragma once

#include <functional>
#include <memory>
#include <string>

#include "editor/CUIAdvBrowseable.h"

class CVXPlayer;

// The explorer's "Players diplomacy" branch: an item per player whose page
// shows what that player grants every other one (cease fire, shared view,
// support and control, a box making it mutual) and each player's alliance
// flag. The page writes the player records of the running editor game; the
// session's player settings follow them, so a save carries them.
// Shared with the "Players" folder: the player colours the pages cycle, the
// players' item names and the redraw after a player changes.

inline constexpr char DIPLOMACY_PAGE[] = "EditorIni/AdvDiplomacy.ini";
inline constexpr char DIPLOMACY_BRANCH_KEY[] = "playersdiplomacy";
inline constexpr char DIPLOMACY_BRANCH_NAME[] = "Players diplomacy";
// What a page says when a player's name, colour, settings or relations change.
inline constexpr char PLAYER_ITEMS_TOPIC[] = "Players";
// The players of a scenario; an adventure has all sixteen.
inline constexpr i32 SCENARIO_PLAYERS = 8;
// The colours the pages cycle: the first twelve of the player colour table.
inline constexpr i32 PAGE_PLAYER_COLOURS = 12;

// Cease fire with every kind of sharing (the relation bits of
// game/services/CVXPlayer.h): ending the cease fire ends them all.
inline constexpr u32 RELATION_CEASE_AND_SHARES = 0x35;

// The controls of a row (player 0..15): 256 + 16 * row + the box.
enum TDiplomacyBox : u32 {
  DIPLOMACY_SWATCH = 0,
  DIPLOMACY_SHOW = 1,
  DIPLOMACY_CEASE_FIRE = 2,
  DIPLOMACY_SHARE_VIEW = 3,
  DIPLOMACY_SHARE_SUPPORT = 4,
  DIPLOMACY_SHARE_CONTROL = 5,
  DIPLOMACY_MUTUAL = 6,
  DIPLOMACY_ALLIED_BOX = 7,
};
inline constexpr u32 DIPLOMACY_FIRST_ID = 256;
constexpr u32 DiplomacyControlId(i32 row, u32 box) { return DIPLOMACY_FIRST_ID + 16 * static_cast<u32>(row) + box; }

// The relation bit a box (cease fire .. share control) stands for; 0 for
// another box.
u32 DiplomacyBoxBit(u32 box);
// A click on a box of the relation word: cease fire given ends it with
// every sharing, else grants it; a sharing given ends, else it is granted
// with cease fire.
u32 ClickDiplomacyBox(u32 word, u32 box);
// The word after the row's boxes are stored, step by step as the page
// applies them (each sharing brings cease fire; no cease fire ends them).
u32 StoreDiplomacyBox(u32 word, u32 box, bool checked);

// The position of a 15-bit colour among the page colours; 0 when it is none.
i32 PlayerColourIndexOf(i32 colour15);
// The page colour of an index (0..11, any other wraps) in 15 bits.
i32 PageColour15(i32 index);
// A left click steps the index one forward, a right click eleven (one back).
i32 StepPageColour(i32 index, bool right);

// Whether the edited game is an adventure (sixteen players).
bool EditingAdventure();
// 16 in an adventure, else 8.
i32 EditedPlayerCount();
// The item key of a player: "Player <index>" (from 0).
std::string PlayerItemKey(i32 index);
// The shown name of a player: the running record's name, else the
// translated "Player %d1" with the player's number (from 1).
std::string PlayerItemName(i32 index);
// The running game's record of a player, null outside 0..15 or without a
// session.
CVXPlayer* EditedPlayer(i32 index);
// After player colours or relations changed: the shade cache takes every
// player's shades, the decorations' visibles are made again and the whole
// map view is redrawn.
void RedrawAfterPlayerChange();
// A press of either button, single or double.
bool IsColourClick(u32 event, bool& right);
// The child of page with an id in [firstId, lastId] whose rectangle holds
// the point (controls that take no mouse included); null otherwise.
CWindow* ChildAtPoint(CWindow& page, const TWinPoint& point, u32 firstId, u32 lastId);

// Makes a branch item without a page as the first child of at, with an
// item per edited player below it (made by makeItem with the player's index
// and the branch), player 0 first; all registered.
using TPlayerItemMaker = std::function<CUIAdvBrowseable*(i32 index, CUIAdvBrowseable* branch)>;
void InsertPlayersBranch(CUITreeBrowser& tree, CUITreeBrowseable* at, const char* name, const char* key,
                         const TPlayerItemMaker& makeItem);
// Makes the branch ("playersdiplomacy", no page) as the first child of
// position (the tree's root when null) and the players' items below it,
// player 0 first; all registered.
void AddDiplomacyBranch(CUITreeBrowser& tree, CUITreeBrowseable* position);

class CUIAdvDiplomacyItem final : public CUIAdvBrowseable {
 public:
  CUIAdvDiplomacyItem(i32 playerIndex, CUIAdvBrowseable* branchItem);
  i32 GetPlayerIndex() const { return player; }
  CUIAdvBrowseable* GetBranch() const { return branch; }

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;

 private:
  i32 player = 0;
  CUIAdvBrowseable* branch = nullptr;
};

class CUIAdvDiplomacyPage final : public CUIAdvPropertyPage {
 public:
  CUIAdvDiplomacyPage(CWindow* dialog, CUIAdvBrowseable* owningItem, i32 playerIndex);

  // In a scenario the rows of players 8 to 15 are hidden.
  void Open() override;
  void Refresh() override;
  [[nodiscard]] TErrorId Apply() override;
  void OnTopicChanged(const char* topic) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Fills the rows with what player grants the others; the page passes to
  // that player's item when it is another's.
  void ShowDiplomacyOf(i32 playerIndex);
  i32 GetShownPlayer() const { return shown; }
  i32 GetColourIndex() const { return colourIndex; }
  // The relation word the shown player's row boxes give towards a player.
  u32 GetEditedWord(i32 row) const { return edited[row & 15]; }

 private:
  void PaintSwatches();
  void ShowRowBoxes(i32 row);
  void PassToItemOf(i32 playerIndex);

  i32 shown = 0;
  i32 colourIndex = -1;
  // A colour was picked by a click since the player was shown.
  bool colourPicked = false;
  u32 edited[16] = {};
};

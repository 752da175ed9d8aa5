#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"

class CUIComboBox;
class TVXPlayerData;

// The explorer's "Players" folder: an item per player whose page edits the
// player's settings for the game being made (name, colour, people, who
// controls it, the computer player's profile and difficulty, the start
// point). The page writes the session's player settings and hands them to
// the running player record; a save carries the settings into the pack.

inline constexpr char PLAYER_PAGE[] = "EditorIni/AdvPlayer.ini";
inline constexpr char PLAYERS_FOLDER_KEY[] = "players";
inline constexpr char PLAYERS_FOLDER_NAME[] = "Players";
enum TPlayerControl : u32 {
  PLAYER_COLOUR = 0x1001,
  PLAYER_NAME = 0x1002,
  PLAYER_START_FROM_VIEW = 0x1003,
  PLAYER_VIEW_START = 0x1004,
  PLAYER_START_TEXT = 0x1006,
  // Labels and frames of the people, control and start point, hidden in an
  // adventure.
  PLAYER_SCENARIO_LABELS_FIRST = 0x1007,
  PLAYER_SCENARIO_LABELS_LAST = 0x100A,
  PLAYER_PEOPLE = 0x1100,
  PLAYER_CONTROL_BOX = 0x1200,
  PLAYER_AI = 0x1300,
};
// The longest name a player takes, in bytes.
inline constexpr size_t PLAYER_NAME_LIMIT = 255;
// The AI box holds at most this many entries of at most this many bytes.
inline constexpr size_t AI_BOX_LIMIT = 256;
inline constexpr size_t AI_ENTRY_TEXT_LIMIT = 127;
// The people and control box entries (translated when shown).
inline constexpr const char* PLAYER_PEOPLES[] = {"Gaul", "Rome", "Carthage", "Iberia"};
inline constexpr const char* PLAYER_CONTROLS[] = {"Human", "Computer", "Both", "Rescue", "Disabled"};
inline constexpr const char* AI_DIFFICULTIES[] = {"easy", "medium", "hard"};

// One entry of the AI box: its text, the profile's index in the list it
// was made from and the difficulty (0 easy, 1 medium, 2 hard).
struct TAIBoxEntry {
  std::string text;
  u32 profile = 0;
  i32 difficulty = 0;
};
// Three entries a profile ("%s1(%s2)" with the profile's translated name
// and the difficulty's), in the list's order; profiles beginning with "_"
// and "default" (any case) are left out, and so is a profile whose three
// entries would pass AI_BOX_LIMIT.
std::vector<TAIBoxEntry> MakeAIBoxEntries(const std::vector<std::string>& profiles);
// The entry of a player's profile (exact text; the first profile when it is
// not listed) at its difficulty (held to 0..2); -1 without entries.
i32 FindAIBoxEntry(const std::vector<TAIBoxEntry>& entries, const std::vector<std::string>& profiles,
                   const std::string& profile, i32 difficulty);
// The people box entry of a stored people: 0..3 as they are, the mutable
// people as Gaul, none (-1) for any other.
i32 PeopleEntryOf(i32 race);
// The people an entry stores: 1..3 as they are, anything else Gaul.
i32 RaceOfPeopleEntry(i32 entry);
// The control an entry stores: 0, 2, 3, 4 as they are, anything else
// Computer.
i32 ControlOfEntry(i32 entry);
// A player record counts difficulties from 1 (easy) to 3 (hard), as the
// computer players read them; the box from 0.
i32 AIBoxDifficultyOf(i32 recordDifficulty);
i32 RecordDifficultyOf(i32 boxDifficulty);
// Which boxes a control entry leaves enabled: Human the people, Computer the
// AI, Both both; Rescue, Disabled and none neither.
void ControlBoxStates(i32 entry, bool& people, bool& ai);
// The name as stored: at most PLAYER_NAME_LIMIT bytes, never half a
// character.
std::string CutPlayerName(const std::string& name);
// The shown name of an item for a typed name: the name, else the default.
std::string PlayerDisplayName(i32 index, const std::string& typed);
// Renames the player's items in every open explorer ("players/Player <i>"
// and "playersdiplomacy/Player <i>").
void RenamePlayerItems(i32 index, const std::string& shownName);

// Makes the folder as the first child of the tree's root with an item per
// player, player 0 first; all registered.
void BuildPlayersFolder(CUITreeBrowser& tree);

class CUIAdvPlayerItem final : public CUIAdvBrowseable {
 public:
  explicit CUIAdvPlayerItem(i32 playerIndex);
  i32 GetPlayerIndex() const { return player; }

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;

 private:
  i32 player = 0;
};

class CUIAdvPlayerPage final : public CUIAdvPropertyPage {
 public:
  CUIAdvPlayerPage(CWindow* dialog, CUIAdvBrowseable* owningItem, i32 playerIndex);

  void Open() override;
  void Refresh() override;
  [[nodiscard]] TErrorId Apply() override;
  void OnTopicChanged(const char* topic) override {}
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The error of the last open (a box entry that could not be added).
  TErrorId GetFillError() const { return fillError; }
  i32 GetColourIndex() const { return colourIndex; }
  i32 GetKeptColour() const { return colour; }
  const std::vector<TAIBoxEntry>& GetAIEntries() const { return aiEntries; }

 private:
  CUIComboBox* Combo(u32 id);
  TErrorId FillBoxes();
  void SetControlStates();
  void ShowColour();
  void ShowStart();

  i32 player = 0;
  i32 colourIndex = 0;
  i32 colour = 0;
  i32 startX = 0;
  i32 startY = 0;
  // The profiles the AI box was filled from, and its entries (the box shows
  // their texts without copies).
  std::vector<std::string> profiles;
  std::vector<TAIBoxEntry> aiEntries;
  std::vector<std::string> peoples;
  std::vector<std::string> controls;
  TErrorId fillError = nullptr;
};

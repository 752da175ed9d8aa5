// Feeds bytes as a player file the editor's player pages show, with a list of
// computer player profiles after the first zero byte (one name a line). The
// record is read as a session reads it, shown as the pages show it and
// stored back as their apply stores it: every value stays in its range, the
// AI box holds at most its limit, every relation word the boxes make keeps
// cease fire with any sharing, and the stored record reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvPlayerPage.h"
#include "game/modes/TVXPlayerData.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

void PlayerItemsCheck(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<std::string> ProfileLines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size && lines.size() <= 400; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  return lines;
}

// The relation boxes of a word as the diplomacy page clicks and stores them.
void CheckRelationBoxes(u32 word) {
  constexpr u32 BOXES[] = {DIPLOMACY_CEASE_FIRE, DIPLOMACY_SHARE_VIEW, DIPLOMACY_SHARE_SUPPORT,
                           DIPLOMACY_SHARE_CONTROL};
  constexpr u32 SHARES = RELATION_CEASE_AND_SHARES & ~u32{RELATION_CEASE_FIRE};
  for (const u32 box : BOXES) {
    const u32 clicked = ClickDiplomacyBox(word, box);
    // Only the four bits change; a sharing never stands without cease fire.
    PlayerItemsCheck((clicked & ~RELATION_CEASE_AND_SHARES) == (word & ~RELATION_CEASE_AND_SHARES));
    if (clicked & SHARES & ~word) PlayerItemsCheck((clicked & RELATION_CEASE_FIRE) != 0);
    for (const bool checked : {false, true}) {
      const u32 stored = StoreDiplomacyBox(word, box, checked);
      PlayerItemsCheck(((stored & DiplomacyBoxBit(box)) != 0) == checked);
      if (checked) PlayerItemsCheck((stored & RELATION_CEASE_FIRE) != 0);
      if (!checked && box == DIPLOMACY_CEASE_FIRE) PlayerItemsCheck((stored & RELATION_CEASE_AND_SHARES) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  GetLog().enabled = 0;
  size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  std::vector<uint8_t> file(data, data + split);
  const std::vector<std::string> profiles =
      split < size ? ProfileLines(data + split + 1, size - split - 1) : std::vector<std::string>{"BUILDER", "RAIDER"};

  TVXPlayerData record;
  CBufFile input(file.data(), static_cast<u32>(file.size()));
  if (record.LoadFile(input)) return 0;
  // What a read leaves is within the record's ranges.
  PlayerItemsCheck(record.color >= 0 && record.color <= 0x7FFF);
  PlayerItemsCheck(record.difficulty >= 0 && record.difficulty <= PLAYER_DIFFICULTY_LIMIT);
  PlayerItemsCheck(*RaceWord(record.race) != '\0' && *ControlWord(record.control) != '\0');

  // Shown as the player page shows it.
  const std::vector<TAIBoxEntry> entries = MakeAIBoxEntries(profiles);
  PlayerItemsCheck(entries.size() <= AI_BOX_LIMIT && entries.size() % 3 == 0);
  for (const TAIBoxEntry& entry : entries) {
    PlayerItemsCheck(entry.profile < profiles.size() && entry.difficulty >= 0 && entry.difficulty <= 2);
    PlayerItemsCheck(entry.text.size() <= AI_ENTRY_TEXT_LIMIT);
  }
  const i32 shown = FindAIBoxEntry(entries, profiles, record.aiscript, AIBoxDifficultyOf(record.difficulty));
  PlayerItemsCheck(entries.empty() ? shown == -1 : shown >= 0 && static_cast<size_t>(shown) < entries.size());
  const i32 people = PeopleEntryOf(record.race);
  PlayerItemsCheck(people >= -1 && people <= 3);
  const i32 colourIndex = PlayerColourIndexOf(record.color);
  PlayerItemsCheck(colourIndex >= 0 && colourIndex < PAGE_PLAYER_COLOURS);
  for (const u32 word : record.relation) CheckRelationBoxes(word);

  // Stored back as the page's apply stores it, then written and read again.
  TVXPlayerData stored = record;
  stored.name = CutPlayerName(record.name);
  PlayerItemsCheck(stored.name.size() <= PLAYER_NAME_LIMIT);
  stored.race = RaceOfPeopleEntry(people);
  stored.control = ControlOfEntry(record.control);
  if (shown >= 0) {
    stored.aiscript = profiles[entries[static_cast<size_t>(shown)].profile];
    stored.difficulty = RecordDifficultyOf(entries[static_cast<size_t>(shown)].difficulty);
  }
  stored.color = PageColour15(StepPageColour(colourIndex, (record.startx & 1) != 0));
  std::vector<u8> out(1u << 20);
  CBufFile written(out.data(), static_cast<u32>(out.size()));
  if (stored.WriteXml(written)) return 0;  // an overlong value is refused, never cut
  CBufFile again(out.data(), written.GetPosition());
  TVXPlayerData back;
  PlayerItemsCheck(back.LoadFile(again) == nullptr);
  PlayerItemsCheck(back.GetElementResult() == nullptr);
  PlayerItemsCheck(back.race == stored.race && back.control == stored.control && back.color == stored.color &&
                   back.difficulty == stored.difficulty);
  return 0;
}

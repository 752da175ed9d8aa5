/*
 * Holds the setup of one player slot and moves it between an XML player file, a saved game and a
 * live CVXPlayer. Defaults come first, built from the slot number; reading a file or copying from
 * a player then overwrites them. In XML, race and control travel as words and the relations as one
 * run of hex digits, so the word tables and the hex helpers serve both the writer and the reader.
 * LoadFile drives the XML reader, which calls back into OnStartElement and from there
 * ReadPlayerElement. Race, control, allied and relations are taken as a group, while the other
 * attributes are stored as they arrive.
 */
#include "game/modes/TVXPlayerData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/Colours.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Indexed by race number when writing, while RaceOfWord maps words to the race constants when
// reading. The order here has to agree with those constants, or a record would come back with
// another race.
constexpr const char* RACE_WORDS[] = {"Gaul", "Roman", "Carthage", "Iberian", "Random", "Mutable"};
// The position is the control number in both directions, so reordering the words changes the
// meaning of existing numbers.
constexpr const char* CONTROL_WORDS[] = {"Human", "Computer", "Both", "Rescue", "Disabled"};
// The writer formats each attribute line in a buffer of this size.
constexpr u32 PLAYER_LINE_LIMIT = 65536;
// Eight hex digits for each slot's word, with no separators between them.
constexpr u32 RELATIONS_TEXT_LENGTH = PLAYER_SLOT_COUNT * 8;
// The largest chunk the player file reader reads at once.
constexpr u32 PLAYER_READ_CHUNK = 0x8000;

// The race of a word, compared exactly, in the reader's order; -1 when none.
i32 RaceOfWord(const std::string& word) {
  struct Entry {
    const char* word;
    i32 race;
  };
  // "Select" is accepted on reading as another word for random. RACE_WORDS has no such entry, so
  // it is never written back.
  static constexpr Entry ENTRIES[] = {{"Gaul", rGaul},         {"Roman", rRoman},     {"Random", rRandom},
                                      {"Mutable", rMutable},   {"Carthage", rCarthage}, {"Iberian", rIberian},
                                      {"Select", rRandom}};
  for (const Entry& e : ENTRIES) {
    if (word == e.word) return e.race;
  }
  return -1;
}

i32 ControlOfWord(const std::string& word) {
  for (i32 i = 0; i < static_cast<i32>(std::size(CONTROL_WORDS)); ++i) {
    if (word == CONTROL_WORDS[i]) return i;
  }
  return -1;
}

bool ParseRelations(const std::string& text, u32 (&out)[PLAYER_SLOT_COUNT]) {
  // A text of any other length, an empty one included, is refused before out is touched.
  if (text.size() != RELATIONS_TEXT_LENGTH) return false;
  for (u32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    // The ninth byte stays zero and ends the string for strtoul, which would otherwise run on into
    // the next slot's digits. A text starting "0000000a00000001" gives 10 for slot 0 and 1 for
    // slot 1.
    char piece[9] = {};
    std::memcpy(piece, text.data() + slot * 8, 8);
    out[slot] = static_cast<u32>(std::strtoul(piece, nullptr, 16));
  }
  return true;
}

// A player file's value refused or held to its range, on the log.
void NotePlayerFile(const std::string& text) {
  CLog& log = GetLog();
  // The text goes through "%s" because it can quote words from the file, and a percent sign in
  // them must not act as a format.
  if (log.enabled) log.Printf("\r\n Player file: %s", text.c_str());
}

}  // namespace

// A number outside the table gives an empty string, which Persist relies on to refuse a loaded
// race.
const char* RaceWord(i32 race) { return race >= 0 && race < static_cast<i32>(std::size(RACE_WORDS)) ? RACE_WORDS[race] : ""; }

const char* ControlWord(i32 control) {
  return control >= 0 && control < static_cast<i32>(std::size(CONTROL_WORDS)) ? CONTROL_WORDS[control] : "";
}

i32 PlayerSlotColour(i32 slot) {
  // The unsigned cast keeps the index inside the table for a negative slot too; slots past the
  // table's end wrap round to its start.
  const u32 c = g_PlayerColors[static_cast<u32>(slot) % PLAYER_COLOR_COUNT];
  // Keeps the top five bits of each 8-bit channel and packs them into 15 bits. 0xFF8000 has
  // channels 31, 16 and 0, giving 0x7E00.
  return static_cast<i32>(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
}

std::string PlayerSlotName(i32 slot) {
  char buffer[256];
  // Slots count from 0 and shown names from 1, so slot 0 is player 1.
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(buffer, sizeof buffer, "Player %d1", slot + 1);
  // Without the game's table the key itself is the text, its number filled
  // in (every game settings record names all its slots this way: an empty
  // table made for each name cost more than the rest of the record).
  return "Player " + std::to_string(slot + 1);
}

void TVXPlayerData::SetDefaults(i32 slot) {
  race = rRandom;
  control = ctrComputer;
  difficulty = 3;
  startx = 0;
  starty = 0;
  allied = 0;
  std::memset(relation, 0, sizeof relation);
  // Has to follow the memset, which would otherwise wipe the slot's relation to itself.
  SetIndexDefaults(slot);
}

// Sets what depends on the slot number and leaves the rest alone, other relation entries included.
// A slot outside the range still gets an id, colour and name, but no relation to itself.
void TVXPlayerData::SetIndexDefaults(i32 slot) {
  id = slot;
  if (slot >= 0 && slot < PLAYER_SLOT_COUNT) relation[slot] = PLAYER_SELF_RELATION;
  color = PlayerSlotColour(slot);
  name = PlayerSlotName(slot);
}

TErrorId TVXPlayerData::WriteXml(CFile& file) const {
  CRecordXmlWriter out(file, PLAYER_LINE_LIMIT);
  out.Raw("\t<playerdata\r\n");
  out.Attribute("\t\t", "id", id, "\r\n");
  out.Attribute("\t\t", "name", name, "\r\n");
  out.Attribute("\t\t", "race", RaceWord(race), "\r\n");
  out.Attribute("\t\t", "control", ControlWord(control), "\r\n");
  out.Attribute("\t\t", "AI", aiscript, "\r\n");
  out.Attribute("\t\t", "difficulty", difficulty, "\r\n");
  out.Attribute("\t\t", "startx", startx, "\r\n");
  out.Attribute("\t\t", "starty", starty, "\r\n");
  out.Attribute("\t\t", "color", color, "\r\n");
  out.Attribute("\t\t", "allied", allied, "\r\n");
  out.Attribute("\t\t", "bonus", bonusindex, "\r\n");
  std::string relations;
  for (u32 word : relation) {
    // Eight digits and the closing zero. The zero padding gives each word the fixed width that
    // ParseRelations cuts by.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", word);
    relations += hex;
  }
  // Must stay the last attribute, since its line ending also closes the element.
  out.Attribute("\t\t", "relations", relations, "/>\r\n");
  return out.Result();
}

TErrorId TVXPlayerData::LoadFile(CFile& file) {
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  // A player file is small: a chunk of its own size spares the reader a
  // large buffer per file.
  const u32 position = file.GetPosition();
  // At or past the end of the file this is 1, so the chunk size is never 0. With 800 bytes left
  // the chunk is 800; with 40000 it is 32768.
  const u32 left = file.GetSize() > position ? file.GetSize() - position : 1;
  const TErrorId err = reader.Parse(file, std::min(left, PLAYER_READ_CHUNK));
  if (err && GetLog().enabled) {
    GetLog().Printf("\r\n ");
    GetLog().PrintLine("Error Loading CVXPlayerData\n");
  }
  return err;
}

void TVXPlayerData::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  // Other elements are passed over and leave the record unchanged.
  if (!XmlNameEquals(element.name, "playerdata")) return;
  elementResult = ReadPlayerElement(element);
}

TErrorId TVXPlayerData::ReadPlayerElement(const TXmlElement& element) {
  std::string raceWord;
  std::string controlWord;
  std::string relationsText;
  i32 alliedValue = 0;
  XmlMatchAttributes(element,
                     {"id", "name", "race", "control", "AI", "difficulty", "startx", "starty", "color", "allied", "bonus",
                      "relations"},
                     [&](int index, const std::string& value) {
                       const i32 number = StrToInt(value.c_str());
                       // The case numbers are positions in the name list above, so the two must
                       // change together; the default case is "relations". Values stored directly
                       // here stay in the record even when the element is refused below.
                       switch (index) {
                         case 0: id = number; break;
                         case 1: name = value; break;
                         case 2: raceWord = value; break;
                         case 3: controlWord = value; break;
                         case 4: aiscript = value; break;
                         case 5: difficulty = number; break;
                         case 6: startx = number; break;
                         case 7: starty = number; break;
                         case 8: color = number; break;
                         case 9: alliedValue = number; break;
                         case 10: bonusindex = number; break;
                         default: relationsText = value; break;
                       }
                     });
  // The colour is 15 bits and the difficulty 0 (none) to 3 (hard): values
  // past them are held to them.
  if (color < 0 || color > 0x7FFF) {
    NotePlayerFile("colour " + std::to_string(color) + " cut to 15 bits");
    // Masking keeps the low bits instead of clamping: 0x12345 becomes 0x2345, and -1 becomes
    // 0x7FFF.
    color &= 0x7FFF;
  }
  if (difficulty < 0 || difficulty > PLAYER_DIFFICULTY_LIMIT) {
    NotePlayerFile("difficulty " + std::to_string(difficulty) + " held to 0.." + std::to_string(PLAYER_DIFFICULTY_LIMIT));
    difficulty = std::clamp(difficulty, 0, PLAYER_DIFFICULTY_LIMIT);
  }
  // Race, control, allied and the relations change together or not at all.
  const i32 raceValue = RaceOfWord(raceWord);
  // A missing attribute leaves its word empty, which matches no entry, so race, control and
  // relations are all required. A missing "allied" counts as 0.
  const i32 controlValue = ControlOfWord(controlWord);
  u32 relations[PLAYER_SLOT_COUNT];
  const bool relationsRead = ParseRelations(relationsText, relations);
  // Each failure is logged before the joint return, so one load reports all of them.
  if (raceValue < 0) NotePlayerFile("unknown race \"" + raceWord + "\": race, control and relations not taken");
  if (controlValue < 0) NotePlayerFile("unknown control \"" + controlWord + "\": race, control and relations not taken");
  if (!relationsRead) NotePlayerFile("relations not of 16 words: race, control and relations not taken");
  if (raceValue < 0 || controlValue < 0 || !relationsRead) return ERR_BADPARAMS;
  race = raceValue;
  control = controlValue;
  allied = alliedValue;
  std::memcpy(relation, relations, sizeof relation);
  return nullptr;
}

// The AI script, difficulty, bonus and real fields are not copied and keep their values.
void TVXPlayerData::CopyFromPlayer(const CVXPlayer& player) {
  id = player.ID;
  name = player.playername;
  color = player.color;
  allied = player.allied;
  std::memcpy(relation, player.relations, sizeof relation);
  startx = player.startX;
  starty = player.startY;
  control = player.control;
  race = player.race;
}

void TVXPlayerData::CopyToPlayer(CVXPlayer& player, std::span<CVXPlayer> players) const {
  player.color = color;
  player.allied = allied;
  // Bounded by the players given as well: with four players, just the first four relations are
  // applied.
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT && static_cast<std::size_t>(slot) < players.size(); ++slot) {
    player.SetDiplomacy(players[static_cast<std::size_t>(slot)], relation[slot]);
  }
  // An id outside the slots leaves the player's own ID as it was.
  if (id >= 0 && id < PLAYER_SLOT_COUNT) player.ID = id;
  player.playername = name;
  player.startX = startx;
  player.startY = starty;
  player.race = race;
  player.control = control;
  player.MakeShades();
}

// The same calls save and load, so their order is the saved layout. When a load is refused at the
// end, the record already holds the values read.
void TVXPlayerData::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "playerdata");
  stream.PersistInt(race, "race");
  stream.PersistInt(control, "control");
  stream.PersistInt(real, "real");
  stream.PersistInt(bonusindex, "bonusindex");
  stream.PersistString(aiscript, "aiscript");
  stream.PersistInt(difficulty, "difficulty");
  stream.PersistInt(startx, "startx");
  stream.PersistInt(starty, "starty");
  stream.PersistString(name, "name");
  stream.PersistInt(color, "color");
  stream.PersistInt(allied, "allied");
  stream.PersistInt(id, "id");
  for (u32& word : relation) stream.PersistUInt(word, "relation");
  // The values pick table entries and words later: a loaded record holds
  // only what the player file reader accepts.
  if (stream.loading && (!*RaceWord(race) || !*ControlWord(control))) throw CVXPersistException(ERR_INVALIDFORMAT);
}

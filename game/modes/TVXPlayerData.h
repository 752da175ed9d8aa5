#pragma once

#include <span>
#include <string>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CXmlReader.h"

class CFile;
class CVXPlayer;

inline constexpr i32 PLAYER_SLOT_COUNT = 16;
// What a slot holds towards itself after its defaults are set.
inline constexpr u32 PLAYER_SELF_RELATION = 0x35;
// The highest computer player difficulty of a record (1 easy .. 3 hard; 0
// none).
inline constexpr i32 PLAYER_DIFFICULTY_LIMIT = 3;

enum TVXRace : i32 {
  rGaul = 0,
  rRoman = 1,
  rCarthage = 2,
  rIberian = 3,
  rRandom = 4,
  rMutable = 5,
};

enum TVXControl : i32 {
  ctrHuman = 0,
  ctrComputer = 1,
  ctrBoth = 2,
  ctrRescue = 3,
  ctrDisabled = 4,
};

// The word a race or control value is written as; empty outside the table.
const char* RaceWord(i32 race);
const char* ControlWord(i32 control);

// What a game's settings say about one player slot: "CurrentGame/player%d.xml"
// and a part of every settings record.
class TVXPlayerData : public CXmlHandler, public virtual CVXPersistent {
 public:
  TVXPlayerData() = default;
  TVXPlayerData(const TVXPlayerData&) = default;
  TVXPlayerData& operator=(const TVXPlayerData&) = default;
  ~TVXPlayerData() override = default;

  // The defaults of slot i (0..15); real, aiscript and bonusindex are kept.
  void SetDefaults(i32 slot);
  // Only the slot's id, its own relation, colour and name.
  void SetIndexDefaults(i32 slot);

  // The player file; the first write error, null on success. The caller opens
  // and closes the file.
  [[nodiscard]] TErrorId WriteXml(CFile& file) const;
  // Parses an open player file into this record. Only file and XML syntax
  // errors fail the load (logged); a bad element leaves part of the record:
  // an unknown race or control word or relations that are not 16 words
  // refuse race, control, alliance flag and relations together, a colour
  // past 15 bits is cut to them and a difficulty outside 0..3 held to it,
  // each with a line on the log.
  [[nodiscard]] TErrorId LoadFile(CFile& file);

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
  // The result of the last "playerdata" element: null or BADPARAMS.
  TErrorId GetElementResult() const { return elementResult; }

  // A load throws INVALIDFORMAT for a race outside 0..5 or a control
  // outside 0..4.
  void Persist(CVXPersistStream& stream) override;

  // Takes the running player's id, name, colour, alliance flag, relation
  // words, start point, control and race (the editor saving a game).
  void CopyFromPlayer(const CVXPlayer& player);
  // Gives the running player this slot's colour, alliance flag, relation
  // words (through SetDiplomacy towards players[j]; a slot beyond the span is
  // skipped), id, name, start point, race and control, then its colour
  // shades. players are the game's records by index.
  void CopyToPlayer(CVXPlayer& player, std::span<CVXPlayer> players) const;

  i32 race = rRandom;
  i32 control = ctrComputer;
  i32 real = 0;
  std::string aiscript;
  i32 difficulty = 3;
  i32 startx = 0;
  i32 starty = 0;
  i32 bonusindex = -1;
  std::string name;
  i32 color = 0;  // 15-bit: red in bits 10-14, green 5-9, blue 0-4
  i32 allied = 0;
  u32 relation[PLAYER_SLOT_COUNT] = {};
  i32 id = -1;

 private:
  TErrorId ReadPlayerElement(const TXmlElement& element);

  TErrorId elementResult = nullptr;
};

// The 15-bit colour of player colour slot i (slots past the table reuse it
// from its start).
i32 PlayerSlotColour(i32 slot);
// The default name of slot i: the translation of "Player %d1" with i + 1.
std::string PlayerSlotName(i32 slot);

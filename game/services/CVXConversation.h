#pragma once
// A conversation as its ".conv.xml" file holds it: actors, phrases linked by
// labels and choice rules, translated through the conversation's own
// translation file, and the template of that file for translators.

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CXmlReader.h"

class CTranslationTable;

// How the next phrase is chosen among the listed ones ("startup" and
// "followup" words).
enum TVXConvChoiceMode : i32 {
  CONV_CHOICE = 0,             // "choice": the player chooses
  CONV_RANDOM = 1,             // "random"
  CONV_FIRST = 2,              // "first", also the empty word
  CONV_END = 3,                // "end": the conversation ends
  CONV_CYCLE = 4,              // "cycle": in turn, starting again at the first
  CONV_CYCLE_THEN_FIRST = 5,   // "cycle then first"
  CONV_CYCLE_THEN_RANDOM = 6,  // "cycle then random"
};

// The mode of a whole word, compared byte for byte with case. "Unknown error"
// for any other word, out unchanged.
[[nodiscard]] TErrorId ParseConvChoiceMode(const std::string& text, i32& out);

// One phrase: who says it, what it says and what may follow. The scripts are
// compiled when the conversation runs.
struct TVXConvPhrase {
  std::string label;
  i32 actor = -1;  // index into the actors, -1 for none
  std::string choiceText;
  std::string text;
  std::string condition;  // "bool, Unit prev_actor, Unit actor"
  std::string action;     // "void, Unit prev_actor, Unit actor"
  std::string ret;        // "str OUT, Unit prev_actor, Unit actor"
  i32 followup = CONV_FIRST;
  std::string followupPhrases;  // labels separated by ";"
  std::string comments;
  std::string sound;  // the voice file, empty for none
};

// Load flags.
inline constexpr u32 CONV_LOAD_GAME = 1;       // a conversation of the game, not of a map
inline constexpr u32 CONV_LOAD_TRANSLATE = 2;  // translate the texts and look up the voices

// Where the voices of every conversation are found.
inline constexpr char CONV_VOICE_FOLDER[] = "LocalMapData/conversations/";

class CVXConversation final : public CXmlHandler {
 public:
  CVXConversation() = default;
  CVXConversation(const CVXConversation&) = delete;
  CVXConversation& operator=(const CVXConversation&) = delete;

  // Reads the file into the record (actors, phrases and texts replaced; the
  // startup rule and restore_view keep their values when the file gives
  // none). With CONV_LOAD_TRANSLATE the translation file of the same name in
  // "LocalGameData/conversations/" (CONV_LOAD_GAME) or
  // "LocalMapData/conversations/" translates the texts and gives the voices.
  // A message for the player (a bad startup word) goes to *error when given.
  // A file that does not parse is refused whole (logged): the record is left
  // empty and the parse error returned.
  [[nodiscard]] TErrorId Load(const char* path, u32 flags, std::string* error = nullptr);
  // As Load, with the tables given (either may be null).
  [[nodiscard]] TErrorId LoadWithTables(const char* path, CTranslationTable* texts, CTranslationTable* sounds,
                                        std::string* error);

  // Writes the template of the conversation's translation file at outputPath
  // (whose name ends in ".conv.xml"): one entry per phrase with its text, an
  // empty translation and the voice expected for it, soundPrefix + base name
  // + "_Phrase" + number + ".wav". The former file is replaced only by a
  // complete new one; the open, write or replace error.
  [[nodiscard]] TErrorId ExportTranslationTemplate(const char* outputPath, const char* soundPrefix) const;

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

  std::string name;
  i32 startup = CONV_FIRST;
  std::string startupPhrases;
  std::string comments;
  i32 restoreView = 0;
  std::vector<std::string> actors;
  std::vector<TVXConvPhrase> phrases;

 private:
  void ReadConversation(const TXmlElement& element);
  void ReadActor(const TXmlElement& element);
  void ReadPhrase(const TXmlElement& element);

  // The untranslated actor names, beside actors: a phrase names its actor
  // by either.
  std::vector<std::string> actorKeys;
  // Set while a load runs.
  CTranslationTable* textTable = nullptr;
  CTranslationTable* soundTable = nullptr;
  std::string* errorOut = nullptr;
};

// What the units' drawing sees of the running conversation (the conversation
// window answers, game/ui): its bound actors are shown turned towards the
// point they face, and the unit that talks is marked. Defaults: no
// conversation runs.
class IVXConvActors {
 public:
  virtual ~IVXConvActors() = default;
  // Whether the unit is a bound actor of the running conversation; the point
  // the actors face into centre then.
  virtual bool Facing(THandle unit, TPoint& centre) {
    (void)unit, (void)centre;
    return false;
  }
  // The unit that says the shown phrase; HANDLE_NONE for none.
  virtual THandle Speaker() { return HANDLE_NONE; }
};
extern TService<IVXConvActors> g_ConvActors;

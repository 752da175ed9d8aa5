/*
 * Moves a game's properties between memory and two stored forms. The XML form is read by
 * OnStartElement and written by WriteXml, with the season as a word; the stream form goes through
 * Persist in both directions, with the season as a number. Loading from a stream can also load the
 * victory script the game names, which reading the XML does not do.
 */
#include "game/modes/TVXGameData.h"

#include <utility>

#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/FileReplacement.h"
#include "engine/script/ScriptSystem.h"
#include "game/modes/SeasonNames.h"
#include "zovm/file/CFile.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Each attribute line is formatted in a buffer of this size.
constexpr u32 GAME_LINE_LIMIT = 2048;
constexpr const char* VICTORY_SCRIPT_SIGNATURE = "void, int player, str param";

}  // namespace

void TVXGameData::OnStartElement(CXmlReader& reader, TXmlElement& element) {
  if (!XmlNameEquals(element.name, "properties")) return;
  // Stands unless a "season" attribute is delivered, so an element without one gives season 1,
  // while an unknown word gives 0.
  std::string seasonText = "spring";
  // The callback gets the position of the name in this list, so the list and the cases of the
  // switch must keep the same order; the default case takes the last name, "user_interface".
  XmlMatchAttributes(element,
                     {"adventure", "name", "author", "description", "last_edited_map", "start_map", "victory_condition",
                      "victory_threshold", "single_only", "start_player", "season", "user_interface"},
                     [&](int index, const std::string& value) {
                       // Converted for text attributes too, where the number goes unused. The two
                       // flags are reduced to 0 or 1, so "5" is stored as 1.
                       const i32 number = StrToInt(value.c_str());
                       switch (index) {
                         case 0: adventure = number != 0 ? 1 : 0; break;
                         case 1: name = value; break;
                         case 2: author = value; break;
                         case 3: description = value; break;
                         case 4: lastEditedMap = value; break;
                         case 5: startMap = value; break;
                         case 6: victoryCondition = value; break;
                         case 7: victoryThreshold = value; break;
                         case 8: singleOnly = number != 0 ? 1 : 0; break;
                         case 9: startPlayer = number; break;
                         case 10: seasonText = value; break;
                         default: userInterface = number; break;
                       }
                     });
  season = ParseSeason(seasonText.c_str());
}

TErrorId TVXGameData::WriteXml(const char* path) const {
  // Refused before the replacement begins, so the file at path is not touched. Season 0 passes: it
  // is written as "invalid", which ParseSeason turns back into 0.
  if (season < 0 || season > 3) return ERR_BADPARAMS;
  // The whole game folder is read through this file: a cut one must never
  // stand under its name.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  CRecordXmlWriter out(*file, GAME_LINE_LIMIT);
  out.Raw("\t<game>\r\n");
  out.Raw("\t\t<properties\r\n");
  out.Attribute("\t\t\t", "adventure", adventure, "\r\n");
  out.Attribute("\t\t\t", "name", name, "\r\n");
  out.Attribute("\t\t\t", "author", author, "\r\n");
  out.Attribute("\t\t\t", "description", description, "\r\n");
  out.Attribute("\t\t\t", "last_edited_map", lastEditedMap, "\r\n");
  out.Attribute("\t\t\t", "start_map", startMap, "\r\n");
  out.Attribute("\t\t\t", "victory_condition", victoryCondition, "\r\n");
  out.Attribute("\t\t\t", "victory_threshold", victoryThreshold, "\r\n");
  out.Attribute("\t\t\t", "single_only", singleOnly, "\r\n");
  out.Attribute("\t\t\t", "start_player", startPlayer, "\r\n");
  out.Attribute("\t\t\t", "season", SeasonName(season), "\r\n");
  out.Attribute("\t\t\t", "user_interface", userInterface, "/>\r\n");
  out.Raw("\t</game>\r\n");
  // The writes above are not checked one by one. Their result is asked for here, before Commit, so
  // that an incomplete file does not replace the former one.
  if (TErrorId written = out.Result()) return written;
  return replacement.Commit(std::move(file));
}

// The same calls read and write, so their order and names are the stored layout, and a change here
// affects both directions.
void TVXGameData::Persist(CVXPersistStream& stream) {
  CVXPersistTag tag(stream, "gamedata");
  stream.PersistInt(adventure, "adventure");
  stream.PersistString(name, "gamename");
  stream.PersistString(author, "gameauthor");
  stream.PersistString(description, "gamedescr");
  stream.PersistString(lastEditedMap, "lastedited");
  stream.PersistString(startMap, "startmap");
  stream.PersistString(victoryCondition, "victorycond");
  // The name comes from saves and replays and becomes a path: it may only
  // name a script of the game scripts folder.
  if (stream.loading && !victoryCondition.empty() && !IsPlainFolderName(victoryCondition.c_str())) {
    // By now the fields above already hold the loaded values and those below still hold their old
    // ones, so a caller that catches this has a partly loaded object.
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  // Runs only on loading and when a registry exists. The name "conquest" becomes
  // "data/GameScripts/conquest.vs", and a script already registered under that path is not loaded
  // again.
  if (stream.loading && !victoryCondition.empty() && g_ScriptRegistry) {
    const std::string path = "data/GameScripts/" + victoryCondition + ".vs";
    if (!g_ScriptRegistry->Find(path.c_str())) {
      // A victory script that does not compile leaves the game without it;
      // the load itself goes on.
      (void)g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), VICTORY_SCRIPT_SIGNATURE, false);
    }
  }
  stream.PersistString(victoryThreshold, "victorythresh");
  stream.PersistInt(singleOnly, "singleonly");
  stream.PersistInt(userInterface, "ui");
  stream.PersistInt(startPlayer, "startplayer");
  stream.PersistInt(season, "season");
}

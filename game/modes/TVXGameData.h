#pragma once

#include <string>

#include "engine/core/CVXPersistStream.h"
#include "zovm/file/CXmlReader.h"

// The game folder's description of itself, "game.xml": also part of every
// settings record and of the running game.
class TVXGameData : public CXmlHandler, public virtual CVXPersistent {
 public:
  TVXGameData() = default;
  TVXGameData(const TVXGameData&) = default;
  TVXGameData& operator=(const TVXGameData&) = default;
  ~TVXGameData() override = default;

  // Reads only "properties"; fields whose attributes are absent keep their
  // values, the season falls back to spring.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
  // Writes "game.xml" at path (created or truncated): the open error or the
  // first write error, null on success. Seasons outside 0..3 are BADPARAMS.
  [[nodiscard]] TErrorId WriteXml(const char* path) const;
  // On load, a victory condition's script "data/GameScripts/<name>.vs" is
  // compiled into the script registry unless it is there already; a script
  // that fails to compile does not fail the load. A name holding "..", a
  // separator or a drive colon throws INVALIDFORMAT.
  void Persist(CVXPersistStream& stream) override;

  i32 adventure = 0;
  std::string name;
  std::string author;
  std::string description;
  std::string lastEditedMap;
  std::string startMap;
  std::string victoryCondition;
  std::string victoryThreshold;
  i32 singleOnly = 0;
  i32 userInterface = 0;
  i32 startPlayer = -1;
  i32 season = 0;
};

#pragma once

#include <map>
#include <string>

#include "engine/core/CVXPersistStream.h"


// The game's store of named values that outlive a script: text values under
// text keys, ordered bytewise. One exists while the game data are loaded
// (g_Environment); a saved game carries it.
class CVXEnvironment : public CVXPersistent {
  ZV_CLASS(CVXEnvironment, CVXPersistent)

 public:
  void Clear() { values.clear(); }
  void Persist(CVXPersistStream& stream) override;
  // Empties the store and reads a game folder's initial environment
  // ("CurrentGame/env.42"); a missing file leaves it empty.
  [[nodiscard]] TErrorId LoadInitial(const char* path);

  std::map<std::string, std::string> values;
};

// The one environment while the game data are loaded, else null.
extern CVXEnvironment* g_Environment;

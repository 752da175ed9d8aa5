#pragma once
// The persistent objects of the scripted game services, as far as the object
// model needs them: their class rows, blank objects for a load, their saved
// scriptable part and their destruction. The services' own members, scripts
// and saved fields come with the services.

#include <array>
#include <string>

#include "engine/core/Forward.h"
#include "engine/script/CVXScriptable.h"

class CVXClassRegistry;

// Runner of the AI helper scripts. Class number 67.
class CVXAIHelper : public CVXScriptable {
  ZV_CLASS(CVXAIHelper, CVXScriptable)

 public:
  CVXAIHelper() = default;
  // The scriptable part.
  void Persist(CVXPersistStream& stream) override;
};

// The scripts of the players' bonuses. Class number 81.
class CVXPlayerBonus : public CVXScriptable {
  ZV_CLASS(CVXPlayerBonus, CVXScriptable)

 public:
  CVXPlayerBonus() = default;
  // The scriptable part.
  void Persist(CVXPersistStream& stream) override;
};

// The script threads of one player, a name for each of its 128 slots. Class
// number 87.
class CVXPlayerScripts : public CVXScriptable {
  ZV_CLASS(CVXPlayerScripts, CVXScriptable)

 public:
  static constexpr u32 SLOTS = 128;

  CVXPlayerScripts() = default;
  // The scriptable part.
  void Persist(CVXPersistStream& stream) override;

  std::array<std::string, SLOTS> names;
};

// The factory rows of the classes above and of the sequences (67, 79, 80, 81, 87).
void RegisterScriptServiceClasses(CVXClassRegistry& registry);

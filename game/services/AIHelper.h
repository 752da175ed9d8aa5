#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/core/Forward.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/CVXScriptable.h"

class CHashIni;

// The folder of the helper scripts: "data/ai helpers/<helper>.vs".
inline constexpr char AI_HELPER_PATH_FORMAT[] = "data/ai helpers/%s.vs";
// The most arguments a helper takes.
inline constexpr i32 AI_HELPER_MAX_ARGS = 7;

// The small background scripts that map scripts start under identifiers of
// their own ("data/ai helpers/"), each in a thread slot of this object, all
// at one interval. Class number 67.
class CVXAIHelper : public CVXScriptable {
  ZV_CLASS(CVXAIHelper, CVXScriptable)

 public:
  static constexpr i32 SLOTS = 128;
  // The interval when "AIHelperExecutionInterval" is missing (game time, ms).
  static constexpr i32 DEFAULT_EXECUTION_INTERVAL = 2000;

  // The blank object of a load.
  CVXAIHelper() = default;
  // On the game's synchronised manager with SLOTS slots (no handle: nothing
  // names it but its global).
  CVXAIHelper(ThreadManager* threadManager, i32 executionInterval);

  // Starts the helper in the first free slot: the file is compiled once with
  // the signature of its first comment line (and listed among the compiled
  // helpers), which must be void with exactly the given str arguments (by
  // value); the id then names the slot (an id already in use is taken over;
  // its old helper runs on unnamed). True when it started. A missing or
  // uncompilable file ("AI helper %s not found"), other parameters ("Invalid
  // parms for %s AI helper") and a full object ("No free slot for AI helper
  // %s") go to NoOpReport and start nothing.
  bool RunHelper(const std::string& id, const std::string& helper, std::span<const std::string> args);
  // Stops the id's helper (its entry goes through OnScriptEnd); an unknown
  // id changes nothing.
  void StopHelper(const std::string& id);
  bool IsRunning(const std::string& id) const { return idmap.contains(id); }

  // The first id (in key order) of the ended slot goes.
  int OnScriptEnd(i32 slot, i32 stopped) override;
  // Section "idmap" ("properties" with "count", then per id in key order a
  // tag "key" with "id" and a tag "value" with the slot as "id"),
  // "execinterval", section "compiledhelpers" ("properties" with "count",
  // then a tag "object" with "helperscript" per path); a load compiles each
  // helper again (INVALIDFORMAT when one does not compile) before the
  // scriptable part reads the threads. A slot outside 0..127 or an interval
  // below 1 is INVALIDFORMAT.
  void Persist(CVXPersistStream& stream) override;

  const std::map<std::string, i32>& GetIdMap() const { return idmap; }
  const std::vector<std::string>& GetCompiledHelpers() const { return compiledHelpers; }
  i32 GetExecutionInterval() const { return execInterval; }

 private:
  std::map<std::string, i32> idmap;
  std::vector<std::string> compiledHelpers;
  i32 execInterval = DEFAULT_EXECUTION_INTERVAL;
};

// The game's helper runner while its world exists; null otherwise.
extern CVXAIHelper* g_AIHelper;

// "AIHelperExecutionInterval" of section "GamePlay"; when missing or below 1
// the default, logged.
i32 ReadAIHelperExecutionInterval(const CHashIni* constants);

// RunAIHelper (an id, a helper and 0 to 7 further str arguments), StopAIHelper
// and IsAIHelperRunning. Without a game world they do nothing and answer
// false. Answers 0.
i32 RegisterAIHelperBindings(CScriptVM& vm);

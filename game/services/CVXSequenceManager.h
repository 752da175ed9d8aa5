#pragma once
// The named scripts of a scenario ("sequences.xml" of the game and of the
// map): each runs once as a script thread of the map's sequence manager, on
// request or as soon as the sequences it depends on have finished. Their
// states live in the script environment.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Forward.h"
#include "engine/script/CVXScriptable.h"
#include "zovm/file/CXmlReader.h"

class CHashIni;
class CScriptVM;
class CVXClassRegistry;
class CVXMap;

// Sequence states as GetStatus answers them.
enum TVXSequenceState : i32 { SEQUENCE_WAITING = 0, SEQUENCE_RUNNING = 1, SEQUENCE_FINISHED = 2 };

// One sequence. Class number 80.
class CVXSequence : public CVXPersistent {
  ZV_CLASS(CVXSequence, CVXPersistent)

 public:
  CVXSequence() = default;
  // Scope "sequence". A compiled sequence's source is compiled again on load
  // and registered under its name (a failure keeps what was registered).
  void Persist(CVXPersistStream& stream) override;

  // Reads the state text; an absent one becomes "Waiting". Unknown texts: 0.
  i32 GetStatus() const;
  void SetStatus(const char* text) const;
  // "/SequenceStatus/<map name>/<name>".
  std::string StatusKey() const;

  std::string name;
  std::string source;  // the script text compiled, kept for the save
  i32 compiled = 0;
  std::vector<std::string> prerequisites;
  i32 autorun = 1;
  i32 local = 0;  // declared by the map's file
  i32 slot = 0;
  i32 lastInstrExceedTime = 0;
};

// The map's sequences and their script threads (one slot each, on the game's
// synchronised thread manager). Class number 79.
class CVXSequenceManager : public CVXScriptable, public CXmlHandler {
  ZV_CLASS(CVXSequenceManager, CVXScriptable)

 public:
  // Slices between sleeps when the constants name none.
  static constexpr i32 DEFAULT_EXECUTION_INTERVAL = 100;

  CVXSequenceManager() = default;
  CVXSequenceManager(ThreadManager* threadManager, bool hashedSlices);
  ~CVXSequenceManager() override;

  // Reads one sequences file and compiles its scripts. NOTFOUND for a missing
  // file; a file that does not parse is refused whole (logged: the
  // sequences it declared leave again) with the parse error.
  [[nodiscard]] TErrorId Load(const char* path, i32 local);
  // Starts the named sequence: 1 when it started. A finished one starts
  // again; prerequisites play no part.
  i32 Start(const std::string& name);
  // Starts every waiting sequence allowed to run by itself whose
  // prerequisites have finished, pass after pass until nothing changes, in
  // declaration order (the same on every machine).
  void AutoRun();
  int OnScriptEnd(i32 slot, i32 stopped) override;

  // Scope "sequencemanager": the sequences, the threads, the reader's state.
  void Persist(CVXPersistStream& stream) override;

  // One status line per sequence, in declaration order, each followed by
  // ending: handed piece by piece to write (nothing allocated), or as text.
  void WriteStatus(void (*write)(const char* piece, void* context), void* context, const char* ending) const;
  std::string StatusLines(const char* ending) const;

  // One thread slot for every slot handed out, a duplicate declaration's
  // included, so the last sequence's slot is inside the table; at least one.
  // Once, before any sequence starts.
  void SizeSlots() { SetMaxScripts(nextSlot > 1 ? nextSlot : 1); }
  void SetExecutionInterval(i32 interval) { executionInterval = interval; }
  i32 GetExecutionInterval() const { return executionInterval; }
  // Sequences in declaration order.
  const std::vector<std::unique_ptr<CVXSequence>>& GetSequences() const { return sequences; }
  CVXSequence* Find(const std::string& name) const;
  i32 GetNextSlot() const { return nextSlot; }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  void StartSequence(CVXSequence& sequence);
  void Compile(CVXSequence& sequence);
  void Enter(std::unique_ptr<CVXSequence> sequence);

  std::vector<std::unique_ptr<CVXSequence>> sequences;
  std::map<std::string, CVXSequence*> byName;
  CVXSequence* current = nullptr;
  // Takes the rest of a duplicate declaration, which is then ignored.
  CVXSequence scratch;
  std::string scriptPath;
  i32 nextSlot = 0;
  i32 loadingLocal = 0;
  // Not saved: set by whoever makes or loads the manager from the constants.
  i32 executionInterval = DEFAULT_EXECUTION_INTERVAL;
};

// The declarations that let a sequence script use the scenario's named
// objects and groups by name: "NamedObj a;Query g;a=GetNamedObj("a");
// g=Group("g");{" (names that are no identifiers left out).
std::string MakeSequencePrologue();
// The same over the names given.
std::string MakeSequencePrologueOf(std::vector<std::string> namedObjects, std::vector<std::string> groups);
// A letter or "_" first, then letters, digits and "_".
bool IsValidIdentifier(const std::string& text);

// "SequenceExecutionInterval" of section "GamePlay"; a missing or non-positive
// one is logged and DEFAULT_EXECUTION_INTERVAL taken.
i32 ReadSequenceExecutionInterval(const CHashIni* constants);
// Makes the map's manager on the map's thread manager, reads
// "CurrentMap/Sequences/sequences.xml" (local) then
// "CurrentGame/Sequences/sequences.xml", and sizes its slots.
void LoadMapSequences(CVXMap& map, const CHashIni* constants);
// The current map's manager (made by LoadMapSequences or read with a saved
// map), or null; a manager going away clears it.
extern CVXSequenceManager* g_SequenceManager;
CVXSequenceManager* MapSequenceManager();
// The crash report's "Sequence status" section.
void DumpSequenceStatus();
void SequenceCrashSection(void* context);

// "RunSequence", "_SequencesStatus", "IsRunning", "IsWaiting", "IsFinished".
i32 RegisterSequenceBindings(CScriptVM& vm);

/*
 * Turns declarations in XML into script threads that start one another as they finish. During Load
 * the parser calls OnStartElement, which enters a sequence and gives it a slot, and OnEndElement,
 * which compiles its script. Start and AutoRun both go through StartSequence, and the end of a
 * thread comes back through OnScriptEnd, which marks the sequence finished and calls AutoRun for
 * those waiting. Progress is held as text in the environment, not in the sequence objects, so
 * GetStatus, SetStatus and the script functions meet only through StatusKey. SizeSlots has to
 * follow the last Load and precede the first start.
 */
#include "game/services/CVXSequenceManager.h"

#include <algorithm>
#include <new>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/MapFiles.h"
#include "engine/world/WorldServices.h"
#include "game/objects/NativeKit.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXNotifications.h"
#include "game/services/EnvNatives.h"
#include "game/services/ServiceLog.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CrashReport.h"
#include "zovm/file/XmlRecord.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 READ_CHUNK = 4096;
// These texts are what the environment holds: SetStatus writes them, and GetStatus and IsInState
// compare against them. GetStatus takes a text that matches neither "Running" nor "Finished" as
// waiting.
constexpr char STATE_WAITING[] = "Waiting";
constexpr char STATE_RUNNING[] = "Running";
constexpr char STATE_FINISHED[] = "Finished";
constexpr char MAP_SEQUENCES[] = "CurrentMap/Sequences/sequences.xml";
constexpr char GAME_SEQUENCES[] = "CurrentGame/Sequences/sequences.xml";

// A registry that does not exist gives an empty list, so a prologue can be made without it.
std::vector<std::string> NamesOf(const CVXNameRegistry* registry) {
  std::vector<std::string> names;
  if (registry) {
    for (const auto& entry : registry->GetEntries()) names.push_back(entry.first);
  }
  return names;
}

// std::unique drops only adjacent equals, hence the sort first. MakeSequencePrologueOf also needs
// the order for its binary search.
void SortUnique(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

// ---- CVXSequence ----

std::string CVXSequence::StatusKey() const {
  // The map name keeps equally named sequences of different maps apart: "intro" on map "Isle" has
  // the key "/SequenceStatus/Isle/intro".
  const std::string map = g_EnvironmentGame->MapName();
  return "/SequenceStatus/" + map + "/" + name;
}

// Asking has a side effect: the first look at a sequence stores "Waiting", after which IsWaiting
// answers true for it. Without an environment nothing is stored and the answer is waiting.
i32 CVXSequence::GetStatus() const {
  if (!g_Environment) return SEQUENCE_WAITING;
  const std::string key = StatusKey();
  const std::string text = g_Environment->ReadStringS(key);
  if (text.empty()) {
    g_Environment->WriteStringS(key, STATE_WAITING);
    return SEQUENCE_WAITING;
  }
  if (text == STATE_RUNNING) return SEQUENCE_RUNNING;
  if (text == STATE_FINISHED) return SEQUENCE_FINISHED;
  return SEQUENCE_WAITING;
}

void CVXSequence::SetStatus(const char* text) const {
  if (g_Environment) g_Environment->WriteStringS(StatusKey(), text);
}

// The order of the fields is the saved format. The compiled flag must come before the source,
// since on load it decides whether a source is read at all.
void CVXSequence::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "sequence");
  stream.PersistString(name, "name");
  stream.PersistInt(compiled, "compiled-successfully");
  {
    CVXPersistSection scope(stream, "prerequisite");
    u32 count = static_cast<u32>(prerequisites.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    // The count is checked before it sizes the vector. After that the loop below serves both
    // directions, filling the empty strings on load and writing the existing ones on save.
    if (stream.loading) {
      stream.CheckCount(count, 4);
      prerequisites.assign(count, std::string());
    }
    for (std::string& prerequisite : prerequisites) {
      CVXPersistTag tag(stream, "object");
      stream.PersistString(prerequisite, "sequence");
    }
  }
  stream.PersistInt(autorun, "autorun");
  stream.PersistInt(local, "local");
  // The slot ties the sequence to its saved thread, and OnScriptEnd finds the sequence by it, so
  // it is restored and not handed out anew.
  stream.PersistInt(slot, "id");
  stream.PersistInt(lastInstrExceedTime, "lastinstrexceedtime");
  if (compiled) stream.PersistString(source, "source");
  if (stream.loading && compiled && g_ScriptRegistry) {
    // The threads saved with the manager find their script by this name.
    (void)g_ScriptRegistry->CompileAndStore(name.c_str(), source.c_str(), "void", true);
  }
}

// ---- CVXSequenceManager ----

CVXSequenceManager::CVXSequenceManager(ThreadManager* threadManager, bool hashedSlices)
    : CVXScriptable(threadManager, THandleKind::NONE, hashedSlices) {}

CVXSequenceManager* g_SequenceManager = nullptr;

// The test matters when a manager is replaced: LoadMapSequences publishes the new one before
// handing it to the map, so an old one destroyed after that must not clear the pointer.
CVXSequenceManager::~CVXSequenceManager() {
  if (g_SequenceManager == this) g_SequenceManager = nullptr;
}

CVXSequence* CVXSequenceManager::Find(const std::string& name) const {
  const auto found = byName.find(name);
  return found == byName.end() ? nullptr : found->second;
}

// The vector owns the sequences and byName only points at them; the pointers stay good when the
// vector grows because the objects themselves do not move. The name must still be free, which
// callers check with Find, or the map would lose the earlier sequence.
void CVXSequenceManager::Enter(std::unique_ptr<CVXSequence> sequence) {
  byName[sequence->name] = sequence.get();
  sequences.push_back(std::move(sequence));
}

// The handler methods get their input through members: loadingLocal marks each sequence entered,
// while current and scriptPath describe the element being read and are reset on both sides of the
// parse.
TErrorId CVXSequenceManager::Load(const char* path, i32 local) {
  if (!path || !FileExists(path)) return ERR_NOTFOUND;
  loadingLocal = local;
  const std::size_t before = sequences.size();
  const i32 slotBefore = nextSlot;
  current = nullptr;
  scriptPath.clear();
  CXmlReader reader(this, GetDefaultPtrPool(), false);
  const TErrorId err = reader.ParseFile(path, READ_CHUNK);
  if (err) {
    // Half a file would start sequences without the ones they wait for.
    ServiceLogLine("Sequences file %s refused: %s", path, err);
    // Enter appends, so everything past the old size came from this file. With 3 sequences loaded
    // before and 2 entered by the refused file, the last 2 go and nextSlot returns to its earlier
    // value. The map entry is erased first because its key is read from the object that pop_back
    // destroys.
    while (sequences.size() > before) {
      byName.erase(sequences.back()->name);
      sequences.pop_back();
    }
    nextSlot = slotBefore;
  }
  current = nullptr;
  scriptPath.clear();
  return err;
}

void CVXSequenceManager::OnStartElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name) return;
  // The XML parser calls in through C code: nothing may be thrown past here.
  try {
    if (XmlNameEquals(element.name, "sequence")) {
      auto sequence = std::make_unique<CVXSequence>();
      // The slot is taken before the duplicate check, so a duplicate uses one up: declarations a,
      // b, a, c leave c with slot 3 and nextSlot at 4.
      sequence->slot = nextSlot++;
      sequence->local = loadingLocal;
      bool named = false;
      // The index is the position in the attribute list. Only the exact text "no" turns autorun
      // off; other values leave the default of 1.
      XmlMatchAttributes(element, {"name", "script", "autorunallowed"}, [&](int index, std::string value) {
        if (index == 0) {
          sequence->name = std::move(value);
          named = true;
        } else if (index == 1) {
          scriptPath = std::move(value);
        } else if (value == "no") {
          sequence->autorun = 0;
        }
      });
      if (!named) sequence->name.clear();
      if (Find(sequence->name)) {
        ServiceLogLine("%s duplicate sequence name", sequence->name.c_str());
        // scratch is shared by all duplicates, so the prerequisites collected for the previous one
        // are dropped first.
        scratch.prerequisites.clear();
        current = &scratch;
        return;
      }
      // The raw pointer is taken before the move, which leaves the local unique_ptr empty. The
      // object stays where it is, so the prerequisites that follow can still be added through
      // current.
      current = sequence.get();
      Enter(std::move(sequence));
    } else if (XmlNameEquals(element.name, "prerequisite")) {
      if (!current) return;
      // Names are stored unchecked and looked up only in AutoRun, so a prerequisite may be
      // declared further down or in the file loaded later.
      XmlMatchAttributes(element, {"sequencename"},
                         [&](int, std::string value) { current->prerequisites.push_back(std::move(value)); });
    }
  } catch (const std::bad_alloc&) {
  }
}

void CVXSequenceManager::OnEndElement(CXmlReader& /*reader*/, TXmlElement& element) {
  if (!element.name || !XmlNameEquals(element.name, "sequence") || !current) return;
  // A sequence without a script path is never compiled; when its turn comes it is marked finished
  // without running.
  if (scriptPath.empty()) return;
  try {
    // A duplicate's script would replace the script of the first declaration.
    if (current != &scratch) Compile(*current);
  } catch (const std::bad_alloc&) {
  }
  current = nullptr;
  scriptPath.clear();
}

// Wraps the file's text between the prologue, which ends in an opening brace, and a closing brace.
// The flag is cleared first, so each early return leaves the sequence uncompiled. Such a sequence
// stays entered, because others may wait for it.
void CVXSequenceManager::Compile(CVXSequence& sequence) {
  sequence.compiled = 0;
  u32 size = 0;
  // Sequence scripts are named by the scenario: they stay inside the folders.
  char* text = IsConfinedPath(scriptPath.c_str()) ? FileReadAll(scriptPath.c_str(), nullptr, &size) : nullptr;
  if (!text) {
    ServiceLogLine("Error compiling sequence script %s", scriptPath.c_str());
    return;
  }
  // The prologue holds no line break, so the script's lines keep the numbers they have in the
  // file.
  std::string script = MakeSequencePrologue();
  script.append(text, size);
  GetDefaultPtrPool()->Free(text);
  script += "\n}";
  // CompileAndStore answers nonzero on failure. The script is stored under the sequence's name,
  // which StartSequence later passes to StartScript.
  if (!g_ScriptRegistry || g_ScriptRegistry->CompileAndStore(sequence.name.c_str(), script.c_str(), "void", true)) {
    ServiceLogLine("Error compiling sequence script %s", scriptPath.c_str());
    return;
  }
  sequence.compiled = 1;
  // The source kept includes the prologue and the closing brace, so a load compiles the same text
  // without consulting the name registries.
  sequence.source = std::move(script);
}

void CVXSequenceManager::StartSequence(CVXSequence& sequence) {
  if (TErrorId err = StartScript(sequence.slot, sequence.name.c_str(), 0, executionInterval)) {
    // Those waiting for it go on, as after a script that does not compile.
    ServiceLogLine("Sequence %s not started: %s", sequence.name.c_str(), err);
    sequence.SetStatus(STATE_FINISHED);
    return;
  }
  if (TScriptThreadRecord* record = GetThreadData(sequence.slot); record && record->interpreter) {
    record->interpreter->SetLabel("/");
  }
  sequence.SetStatus(STATE_RUNNING);
}

// Ignores the autorun flag, unlike AutoRun. A sequence that is already running is left alone, as
// its slot is in use.
i32 CVXSequenceManager::Start(const std::string& name) {
  CVXSequence* sequence = Find(name);
  if (!sequence) {
    ServiceLogLine("Invalid sequence %s -- check sequence name or if the script compiled OK", name.c_str());
    return 0;
  }
  if (!sequence->compiled) {
    sequence->SetStatus(STATE_FINISHED);
    return 0;
  }
  if (sequence->GetStatus() == SEQUENCE_RUNNING) return 0;
  StartSequence(*sequence);
  return 1;
}

// Repeats because a sequence that cannot run finishes at once and may free one declared before it.
// If b waits for a, b is declared first and a is not compiled, pass one marks a finished, pass two
// starts b and pass three changes nothing. Sequences that wait for each other stay waiting.
void CVXSequenceManager::AutoRun() {
  bool changed = true;
  while (changed) {
    changed = false;
    for (const std::unique_ptr<CVXSequence>& entry : sequences) {
      CVXSequence& sequence = *entry;
      if (sequence.GetStatus() != SEQUENCE_WAITING || sequence.autorun != 1) continue;
      bool ready = true;
      for (const std::string& prerequisite : sequence.prerequisites) {
        const CVXSequence* before = Find(prerequisite);
        // An unknown prerequisite is logged and does not hold the sequence back.
        if (!before) {
          ServiceLogLine("%s sequence not found", prerequisite.c_str());
          continue;
        }
        if (before->GetStatus() != SEQUENCE_FINISHED) {
          ready = false;
          break;
        }
      }
      if (!ready) continue;
      if (!sequence.compiled) {
        sequence.SetStatus(STATE_FINISHED);
      } else {
        StartSequence(sequence);
      }
      changed = true;
    }
  }
}

// The stopped argument is ignored, so a script that was stopped counts as finished too. The state
// is written before AutoRun, which reads it to find the sequences now ready.
int CVXSequenceManager::OnScriptEnd(i32 slot, i32 /*stopped*/) {
  for (const std::unique_ptr<CVXSequence>& sequence : sequences) {
    if (sequence->slot == slot) sequence->SetStatus(STATE_FINISHED);
  }
  AutoRun();
  return 0;
}

void CVXSequenceManager::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "sequencemanager");
  {
    CVXPersistSection scope(stream, "sequences");
    u32 count = static_cast<u32>(sequences.size());
    {
      CVXPersistTag tag(stream, "properties");
      stream.PersistUInt(count, "count");
    }
    if (stream.loading) {
      stream.CheckCount(count, 8);
      // The list and the index are emptied together, since byName points into the objects that
      // sequences owns.
      sequences.clear();
      byName.clear();
      for (u32 i = 0; i < count; ++i) {
        std::string key;
        {
          CVXPersistTag tag(stream, "key");
          stream.PersistString(key, "sequence");
        }
        CVXSequence* read = nullptr;
        {
          CVXPersistTag tag(stream, "value");
          PersistObjPointer(read, stream, "sequence");
        }
        if (!read) throw CVXPersistException(ERR_INVALIDFORMAT);
        stream.ClaimOwnership(read);
        // From here the sequence is deleted if the check below throws; once entered it belongs to
        // the list.
        std::unique_ptr<CVXSequence> owned(read);
        // One sequence per name, under its own name.
        if (owned->name != key || Find(key)) throw CVXPersistException(ERR_INVALIDFORMAT);
        Enter(std::move(owned));
      }
    } else {
      // The inner braces close the "key" tag before the "value" tag opens, matching the order in
      // which a load reads them.
      for (const std::unique_ptr<CVXSequence>& sequence : sequences) {
        {
          CVXPersistTag tag(stream, "key");
          stream.PersistString(sequence->name, "sequence");
        }
        CVXPersistTag tag(stream, "value");
        CVXSequence* object = sequence.get();
        PersistObjPointer(object, stream, "sequence");
      }
    }
  }
  // The threads come after the sequences because they find their scripts by name, and reading the
  // sequences is what registers those scripts.
  CVXScriptable::Persist(stream);
  stream.PersistString(scriptPath, "script");
  stream.PersistInt(nextSlot, "curid");
  stream.PersistInt(loadingLocal, "loading-local");
  // A manager read with a saved map is the map's.
  if (stream.loading) g_SequenceManager = this;
}

// Output goes through a plain function pointer with a context, so the same code serves the crash
// report and StatusLines.
void CVXSequenceManager::WriteStatus(void (*write)(const char* piece, void* context), void* context,
                                     const char* ending) const {
  // Only the line number is formatted here. The longest int gives 28 characters, which fits; names
  // are written separately, so their length does not matter.
  char line[64];
  for (const std::unique_ptr<CVXSequence>& sequence : sequences) {
    write("'", context);
    write(sequence->name.c_str(), context);
    write("'", context);
    switch (sequence->GetStatus()) {
      case SEQUENCE_RUNNING: {
        TScriptThreadRecord* record = GetThreadData(sequence->slot);
        if (record && record->interpreter) {
          std::snprintf(line, sizeof(line), " running. [Line %d]", record->interpreter->GetSourceLine());
          write(line, context);
        } else {
          // The state text says running, yet the slot has no thread with an interpreter.
          write(" ERROR", context);
        }
        break;
      }
      case SEQUENCE_FINISHED: write(" finished.", context); break;
      default: write(" waiting.", context); break;
    }
    write(ending, context);
  }
}

std::string CVXSequenceManager::StatusLines(const char* ending) const {
  std::string text;
  WriteStatus([](const char* piece, void* context) { *static_cast<std::string*>(context) += piece; }, &text, ending);
  return text;
}

// ---- Prologue ----

bool IsValidIdentifier(const std::string& text) {
  if (text.empty()) return false;
  // Plain character ranges keep the test independent of the locale. "gate_2" passes, while "2gate"
  // and "old gate" do not.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text[0])) return false;
  return std::all_of(text.begin() + 1, text.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// Objects a, b and "2x" with groups a and g give "NamedObj a;NamedObj b;Query g;", then the three
// assignments and "{". A name used by both an object and a group is declared once, as the object.
// Sorting makes the text independent of the order of the input.
std::string MakeSequencePrologueOf(std::vector<std::string> namedObjects, std::vector<std::string> groups) {
  SortUnique(namedObjects);
  SortUnique(groups);
  std::vector<std::string> named;
  std::vector<std::string> grouped;
  for (const std::string& name : namedObjects) {
    if (IsValidIdentifier(name)) named.push_back(name);
  }
  for (const std::string& name : groups) {
    if (IsValidIdentifier(name) && !std::binary_search(namedObjects.begin(), namedObjects.end(), name)) {
      grouped.push_back(name);
    }
  }
  std::string text;
  for (const std::string& name : named) text += "NamedObj " + name + ";";
  for (const std::string& name : grouped) text += "Query " + name + ";";
  for (const std::string& name : named) text += name + "=GetNamedObj(\"" + name + "\");";
  for (const std::string& name : grouped) text += name + "=Group(\"" + name + "\");";
  return text + "{";
}

std::string MakeSequencePrologue() {
  std::vector<std::string> named = NamesOf(g_pNamedObjRegistry);
  // Template names are declared like named objects; a name found in both registries is reduced to
  // one by the sorting in MakeSequencePrologueOf.
  const std::vector<std::string> templates = NamesOf(g_pTemplateNamedObjRegistry);
  named.insert(named.end(), templates.begin(), templates.end());
  return MakeSequencePrologueOf(std::move(named), NamesOf(g_pGroupRegistry));
}

// ---- The map's manager ----

i32 ReadSequenceExecutionInterval(const CHashIni* constants) {
  i32 interval = 0;
  // GetInt answers nonzero when it could not read the value. A stored 0 or -5 is replaced as well,
  // giving 100.
  if (!constants || constants->GetInt("GamePlay", "SequenceExecutionInterval", interval) || interval <= 0) {
    ServiceLogLine("[GamePlay] SequenceExecutionInterval missing, %d taken", CVXSequenceManager::DEFAULT_EXECUTION_INTERVAL);
    return CVXSequenceManager::DEFAULT_EXECUTION_INTERVAL;
  }
  return interval;
}

// The map's file is read first, so its declaration wins when the game's file uses the same name. A
// missing or refused file is only logged and the other still counts. Nothing is started here.
void LoadMapSequences(CVXMap& map, const CHashIni* constants) {
  auto manager = std::make_unique<CVXSequenceManager>(map.GetThreadManager(), true);
  manager->SetExecutionInterval(ReadSequenceExecutionInterval(constants));
  const TErrorId local = manager->Load(MAP_SEQUENCES, 1);
  if (local == ERR_NOTFOUND) {
    ServiceLogLine("%s", "local sequences file not found");
  } else if (local) {
    ServiceLogLine("%s", "local sequences load error");
  }
  const TErrorId global = manager->Load(GAME_SEQUENCES, 0);
  if (global == ERR_NOTFOUND) {
    ServiceLogLine("%s", "global sequences file not found");
  } else if (global) {
    ServiceLogLine("%s", "global sequences load error");
  }
  // Needs both files read: slots run on across them, so 3 declarations in the first and 2 in the
  // second need 5.
  manager->SizeSlots();
  // Set before the move below, after which the local pointer is empty. The map owns the manager;
  // this global only refers to it.
  g_SequenceManager = manager.get();
  map.SetSequenceManager(std::move(manager));
}

CVXSequenceManager* MapSequenceManager() { return g_SequenceManager; }

void DumpSequenceStatus() {
  const CVXSequenceManager* manager = MapSequenceManager();
  if (!manager) return;
  CrashReportPrintf("\r\n---------------[ Sequence status ]--------------\r\n");
  // Piece by piece: the crash handler may not allocate.
  manager->WriteStatus([](const char* piece, void*) { CrashReportPrintf("%s", piece); }, nullptr, "\r\n");
}

void SequenceCrashSection(void*) { DumpSequenceStatus(); }

// ---- Script functions ----

namespace {

i32 RunSequence(TScriptStack& s, const void*) {
  // The argument is popped even when there is no manager, so the script's stack is left the same
  // either way.
  const std::string name = NativePopText(s);
  if (CVXSequenceManager* manager = MapSequenceManager()) {
    // A script that could not be started has been marked finished by StartSequence, so AutoRun
    // lets those waiting for it go on at once.
    if (manager->Start(name)) manager->AutoRun();
  }
  return SCRIPT_CONTINUE;
}

i32 SequencesStatus(TScriptStack&, const void*) {
  const CVXSequenceManager* manager = MapSequenceManager();
  if (!manager) return SCRIPT_CONTINUE;
  const std::string lines = manager->StatusLines("\n");
  std::size_t start = 0;
  // Each status line ends in the line break asked for above, so find always succeeds here and the
  // last step lands exactly on the end of the text.
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    g_NotificationParts->PrintConsole(lines.substr(start, end - start));
    start = end + 1;
  }
  return SCRIPT_CONTINUE;
}

// The state text read as it stands: a sequence never looked at is in none.
template <const char* STATE>
i32 IsInState(TScriptStack& s, const void*) {
  // The probe is never entered in a manager; it only lends its name to StatusKey. A name that no
  // file declares can therefore be asked about too.
  CVXSequence probe;
  probe.name = NativePopText(s);
  s.PushBool(g_Environment && g_Environment->ReadStringS(probe.StatusKey()) == STATE);
  return SCRIPT_CONTINUE;
}

// Each entry gives the script name, the result with the parameters, and the handler. The three
// state queries are one template, instantiated per state text.
constexpr TScriptSigFunction SEQUENCE_FUNCTIONS[] = {
    {"RunSequence", "void, str name", &ScriptReadsCurrent<&RunSequence>},
    {"_SequencesStatus", "void", &ScriptReadsCurrent<&SequencesStatus>},
    {"IsRunning", "bool, str name", &ScriptReadsCurrent<&IsInState<STATE_RUNNING>>},
    {"IsWaiting", "bool, str name", &ScriptReadsCurrent<&IsInState<STATE_WAITING>>},
    {"IsFinished", "bool, str name", &ScriptReadsCurrent<&IsInState<STATE_FINISHED>>},
};

}  // namespace

i32 RegisterSequenceBindings(CScriptVM& vm) {
  RegisterSigFunctions(vm, SEQUENCE_FUNCTIONS);
  return 0;
}

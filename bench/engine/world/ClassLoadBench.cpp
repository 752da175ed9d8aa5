// Loading a class folder of 500 generated script classes (three-level trees,
// attribute counts like the sample content's, methods and behaviours naming
// a few shared scripts) through CVXSCRegistry::LoadAll, beside raw Expat
// parsing the same files with callbacks that copy every attribute into
// strings.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptBuiltins.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXSCRegistry.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u32 CLASS_BENCH_ROOTS = 10;
constexpr u32 CLASS_BENCH_CHILDREN = 7;        // per root
constexpr u32 CLASS_BENCH_GRANDCHILDREN = 6;   // per child: 10 + 70 + 420 = 500 classes
// The name serves as the folder made under the root, the path handed to LoadAll, and the prefix by
// which Write picks the files whose bytes count.
constexpr char CLASS_BENCH_FOLDER[] = "classes";

// The script type the class scripts' signatures name ("Obj"; the game's
// registrar of object types lives above the world).
i32 RegisterClassBenchTypes(CScriptVM& vm) {
  // A non-zero result means the type was not registered; that is passed on through the state of
  // the machine's tables, as the return value is 0 either way.
  if (vm.RegisterType("Obj", SCRIPT_TYPE_OBJ, SCRIPT_REF_SIZE, ScriptObjConstruct, ScriptObjCopy, ScriptObjDestroy,
                      ScriptObjTruth, nullptr)) {
    vm.GetTables().state = ERR_UNKNOWN;
  }
  return 0;
}

// Takes count neighbouring names starting at seed and wrapping past the end of the table. Seed 38
// with count 8 gives entries 38, 39 and 0 to 5. As count is capped at the table's 40 names, no
// attribute repeats within the element, which XML forbids.
std::string ClassBenchProperties(u32 seed, u32 count) {
  static const char* const NAMES[] = {
      "maxhealth",     "sight",          "range",          "min_range",         "minattack",
      "maxattack",     "defense_slash",  "defense_pierce", "radius",            "inventory_size",
      "speed",         "attack_delay",   "selection_radius", "formation_radius", "repair_rate",
      "exit_interval", "snapdistance",   "desync_hash",    "water_unit",        "is_central_building",
      "can_be_attacked", "can_be_captured", "population",  "max_population",    "house_pop_bonus",
      "splash_radius", "target_priority", "max_food",      "speed_modify",      "shot_tan",
      "shot_height",   "max_load",       "formation_priority", "settlement_food", "settlement_gold",
      "hides_units",   "initial_z",      "healthbaroffset", "minlevel",         "levelperitem"};
  constexpr u32 NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);
  std::string text = "\t<properties";
  for (u32 i = 0; i < count && i < NAME_COUNT; ++i) {
    text += "\n\t\t";
    text += NAMES[(seed + i) % NAME_COUNT];
    // Values depend on seed and position alone, so each run writes the same text, and they stay
    // within 10 to 909. Seed 38 at i = 0 gives 1406 % 900 + 10 = 516.
    text += "=\"" + std::to_string((seed * 37 + i * 11) % 900 + 10) + "\"";
  }
  return text + "/>\n";
}

// One class file: id, parent, engine class and entity, its properties (40 on
// a root, 14 on a child, 8 on a grandchild), its texts, and the methods,
// sounds and behaviours of its level.
std::string ClassBenchFile(const std::string& id, const std::string& parent, u32 level, u32 seed) {
  // The id goes into a comment and into attributes unescaped, so it must hold no quotes, markup
  // characters or double hyphens; the generated ids are only letters and digits.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated class " + id + " -->\n<class id=\"" +
                     id + "\"";
  if (!parent.empty()) text += " parent=\"" + parent + "\"";
  text += " cpp_class=\"CVXScriptObj\" entity=\"Units/Bench/" + id + "/" + id + ".ent.xml\">\n";
  // Indexed by level, which must therefore be 0, 1 or 2.
  static const u32 PROPERTY_COUNTS[] = {40, 14, 8};
  text += ClassBenchProperties(seed, PROPERTY_COUNTS[level]);
  // A second properties element carries the text values, so each class has two of them; none of
  // its names may clash with the numeric table if the two are ever merged into one element.
  text += "\t<properties race=\"" + std::string(seed % 2 ? "Gaul" : "Rome") + "\" damage_type=\"slash\" help=\"A " +
          id + " of the benchmark\" display_name=\"" + id + "\" interface=\"items, queue\"/>\n";
  if (level == 0) {
    text += "\t<method sig=\"idle\" vs=\"scripts/idle.vs\"/>\n";
    text += "\t<method sig=\"ondie\" vs=\"scripts/die.vs\"/>\n";
    text += "\t<behavior script=\"scripts/behaviour.vs\"/>\n";
    text += "\t<sounds walk=\"walk.wav\" attack=\"hit.wav\" die=\"fall.wav\" select=\"yes.wav\"/>\n";
  } else if (level == 1) {
    text += "\t<method sig=\"move\" vs=\"scripts/move.vs\" verify=\"scripts/can_move.vs\"/>\n";
    text += "\t<method sig=\"attack\" vs=\"scripts/attack.vs\" onfinish=\"scripts/finish.vs\"/>\n";
  } else if (seed % 3 == 0) {
    // The six grandchildren of a child have consecutive seeds, so exactly two of them, 140 classes
    // in all, name the idle script again for themselves.
    text += "\t<method sig=\"idle\" vs=\"scripts/idle.vs\"/>\n";
  }
  return text + "</class>\n";
}

// The generated folder under the system's temporary folder, made once.
class CClassBenchFolder {
 public:
  // The process id in the name keeps runs at the same time apart. Both subfolders must exist
  // before the first Write, because fopen creates no folders. Each script opens with a comment
  // line giving its return type and parameters, which is where the Obj type is named.
  CClassBenchFolder() {
    root = std::filesystem::temp_directory_path() / ("zv_classbench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / CLASS_BENCH_FOLDER);
    std::filesystem::create_directories(root / "scripts");
    Write("scripts/idle.vs", "// void, Obj this\nwhile (1) Sleep(1000);\n");
    Write("scripts/die.vs", "// void, Obj This\nreturn;\n");
    Write("scripts/behaviour.vs", "// void, Obj This\nint n = 0;\nwhile (1) { n += 1; Sleep(2000); }\n");
    Write("scripts/move.vs", "// void, Obj this, point pt\nint x;\nx = pt.x;\nSleep(100);\n");
    Write("scripts/can_move.vs", "// bool, Obj this, point pt\nreturn pt.x >= 0 && pt.y >= 0;\n");
    Write("scripts/attack.vs", "// void, Obj this, Obj other\nSleep(500);\n");
    Write("scripts/finish.vs", "// void, Obj This, bool bCanceled\nif (bCanceled) return;\n");
    // Seeds run from 1 to 500 in creation order, parent before child. A root with its descendants
    // takes 50, so Root1 gets 51, and the last class, Root9Kind6Type5, gets 500.
    u32 seed = 1;
    for (u32 r = 0; r < CLASS_BENCH_ROOTS; ++r) {
      const std::string rootId = "Root" + std::to_string(r);
      AddClass(rootId, "", 0, seed++);
      for (u32 c = 0; c < CLASS_BENCH_CHILDREN; ++c) {
        const std::string childId = rootId + "Kind" + std::to_string(c);
        AddClass(childId, rootId, 1, seed++);
        for (u32 g = 0; g < CLASS_BENCH_GRANDCHILDREN; ++g) {
          AddClass(childId + "Type" + std::to_string(g), childId, 2, seed++);
        }
      }
    }
  }
  ~CClassBenchFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }
  CClassBenchFolder(const CClassBenchFolder&) = delete;
  CClassBenchFolder& operator=(const CClassBenchFolder&) = delete;

  const std::filesystem::path& Root() const { return root; }
  u64 Bytes() const { return bytes; }
  u32 ClassCount() const { return classes; }

 private:
  // The count rises even if the file could not be written, so the benchmarks, which compare their
  // results with it, notice a missing class.
  void AddClass(const std::string& id, const std::string& parent, u32 level, u32 seed) {
    Write(std::string(CLASS_BENCH_FOLDER) + "/" + id + ".sc.xml", ClassBenchFile(id, parent, level, seed));
    ++classes;
  }
  void Write(const std::string& relative, const std::string& text) {
    std::FILE* file = std::fopen((root / relative).c_str(), "wb");
    if (!file) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    // Only class files count towards the bytes, not the scripts, since the Expat peer reads the
    // class files alone and both report throughput from this figure.
    if (relative.rfind(CLASS_BENCH_FOLDER, 0) == 0) bytes += text.size();
  }

  std::filesystem::path root;
  u64 bytes = 0;
  u32 classes = 0;
};

CClassBenchFolder& ClassBenchFolder() {
  static CClassBenchFolder folder;
  return folder;
}

// The generated folder as the current folder, with the file system over it
// and the script machine; the log is off, as in a shipped game.
class CClassBenchScope {
 public:
  CClassBenchScope() {
    previous = std::filesystem::current_path();
    // The folder is generated by the first call here if need be, and becomes current before the
    // file system starts, so that the relative class and script paths lead into it.
    std::filesystem::current_path(ClassBenchFolder().Root());
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // The file service is registered only once the file system has started; both calls return zero
    // on success.
    files = !FileSystemInit(32) && !RegisterWinFileService();
    HandleTableReset();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterClassBenchTypes};
    // A null result from Init means success. The compiler factory is set before it.
    vm = g_ScriptVM.Init(registrars, 1, nullptr) == nullptr;
  }
  ~CClassBenchScope() {
    // Teardown runs against the order of setup: the script machine first, then the file service
    // and the file system under it, and last the log setting and the current folder.
    g_ScriptVM.Shutdown();
    if (files) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
    GetLog().enabled = savedLog;
    std::filesystem::current_path(previous);
  }
  CClassBenchScope(const CClassBenchScope&) = delete;
  CClassBenchScope& operator=(const CClassBenchScope&) = delete;

  bool Ready() const { return files && vm; }

 private:
  std::filesystem::path previous;
  u8 savedLog = 1;
  bool files = false;
  bool vm = false;
};

// A fresh registry and script registry each time, as a program start has:
// every file read, the shared scripts compiled once each, the tree linked,
// properties and methods inherited.
void BM_ClassLoadAll500(benchmark::State& state) {
  CClassBenchFolder& folder = ClassBenchFolder();
  CClassBenchScope scope;
  if (!scope.Ready()) {
    state.SkipWithError("no file system or script machine");
    return;
  }
  for (auto _ : state) {
    CScriptRegistry scripts;
    // The global must point at this iteration's script registry before LoadAll runs. The inner
    // block ends the class registry's life while that script registry still exists and is still
    // current.
    g_ScriptRegistry = &scripts;
    {
      CVXSCRegistry classes;
      // The count is checked as well as the error, so a load that silently dropped classes is not
      // timed as a full one.
      if (classes.LoadAll(CLASS_BENCH_FOLDER) || classes.GetClassCount() != folder.ClassCount()) {
        state.SkipWithError("the generated classes did not load");
        // The script registry dies on leaving the loop body, so the global is cleared first to
        // leave no dangling pointer.
        g_ScriptRegistry = nullptr;
        break;
      }
      benchmark::DoNotOptimize(classes.FindClass("Root9Kind6Type5"));
    }
    g_ScriptRegistry = nullptr;
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * folder.Bytes()));
}
BENCHMARK(BM_ClassLoadAll500)->Unit(benchmark::kMillisecond);

// The peer: every ".sc.xml" file of the folder read whole and parsed by
// Expat; each element's name and attributes are copied into strings.
struct TExpatElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

void BM_PeerExpatClassFiles500(benchmark::State& state) {
  CClassBenchFolder& folder = ClassBenchFolder();
  const std::filesystem::path classFolder = folder.Root() / CLASS_BENCH_FOLDER;
  // Kept outside the loop so that its capacity is reused from file to file.
  std::vector<char> buffer;
  for (auto _ : state) {
    std::vector<std::vector<TExpatElement>> files;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(classFolder)) {
      const std::string name = entry.path().filename().string();
      // The length test comes first because size() - 7 would wrap around for a shorter name.
      if (name.size() < 7 || name.compare(name.size() - 7, 7, ".sc.xml") != 0) continue;
      std::FILE* file = std::fopen(entry.path().c_str(), "rb");
      if (!file) continue;
      std::fseek(file, 0, SEEK_END);
      buffer.resize(static_cast<size_t>(std::ftell(file)));
      std::fseek(file, 0, SEEK_SET);
      const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
      std::fclose(file);
      // The reference holds only until the next emplace_back on files; the parser that keeps its
      // address is freed before then.
      std::vector<TExpatElement>& elements = files.emplace_back();
      XML_Parser parser = XML_ParserCreate(nullptr);
      XML_SetUserData(parser, &elements);
      // A lambda without captures converts to the plain function pointer Expat wants, so the
      // element list travels as user data. Expat's strings last only for the callback, hence the
      // copies.
      XML_SetStartElementHandler(parser, [](void* data, const XML_Char* element, const XML_Char** atts) {
        TExpatElement& out = static_cast<std::vector<TExpatElement>*>(data)->emplace_back();
        out.name = element;
        // The array alternates names and values and ends with a null, hence the step of two.
        for (const XML_Char** a = atts; *a; a += 2) out.attributes.emplace_back(a[0], a[1]);
      });
      // The final 1 marks the buffer as the whole document, so an element left open is an error
      // too.
      if (XML_Parse(parser, buffer.data(), static_cast<int>(read), 1) != XML_STATUS_OK) {
        state.SkipWithError("Expat refused a generated file");
      }
      XML_ParserFree(parser);
    }
    // Files that could not be opened were passed over above and show up here as a short count.
    if (files.size() != folder.ClassCount()) state.SkipWithError("a generated file is missing");
    benchmark::DoNotOptimize(files.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * folder.Bytes()));
}
BENCHMARK(BM_PeerExpatClassFiles500)->Unit(benchmark::kMillisecond);

}  // namespace

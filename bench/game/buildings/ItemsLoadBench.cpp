// Loading an items file of 300 generated item types (the writer's layout,
// bonuses, two inline scripts of a few lines on every type) through
// CVXItemsReader, which parses, translates nothing, compiles and registers
// each script; beside raw Expat parsing the same bytes with callbacks that
// copy every attribute into strings, and beside the reader on the same file
// without its scripts (what parsing and the records cost on their own).
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 ITEMS_BENCH_TYPES = 300;

std::string ItemsBenchAttribute(const char* name, const std::string& value, const char* end) {
  return std::string("\t\t\t") + name + "=\"" + XmlEscape(value.c_str()) + "\"" + end;
}

// The file in the writer's layout; with scripts, a use script of a few
// lines and an equip script on every type.
std::string ItemsBenchFile(bool scripts) {
  std::string text = "\t<items>\r\n";
  for (u32 i = 0; i < ITEMS_BENCH_TYPES; ++i) {
    const std::string id = "BenchItem" + std::to_string(i);
    text += "\t\t<item\r\n";
    text += ItemsBenchAttribute("id", id, "\r\n");
    text += ItemsBenchAttribute("image", "data/items/icons/" + id + ".bmp", "\r\n");
    text += ItemsBenchAttribute("sound", i % 3 ? "" : "ItemDrop", "\r\n");
    text += ItemsBenchAttribute("level", std::to_string(i % 5 + 1), "\r\n");
    text += ItemsBenchAttribute("description", "The " + id + " of the benchmark: a thing to carry", "\r\n");
    text += ItemsBenchAttribute("usecount", std::to_string(i % 4), "\r\n");
    for (i32 kind = 0; kind < ITEM_SCRIPT_KINDS; ++kind) {
      std::string body;
      if (scripts && kind == 0) {
        body = "Item it;\r\nint n;\r\nit = GetThis();\r\nn = it.use_count();\r\nwhile (n > " + std::to_string(i % 3) +
               ") {\r\n\tSleep(" + std::to_string(100 + i) + ");\r\n\tn -= 1;\r\n}\r\nItemUsed(1);";
      } else if (scripts && kind == 7) {
        body = "if (owner.IsValid()) SetUseCount(GetUseCount() + " + std::to_string(i % 7) + ");";
      }
      text += ItemsBenchAttribute(g_ItemScriptAttributes[kind], body, "\r\n");
    }
    text += ItemsBenchAttribute("important", i % 10 ? "no" : "yes", "\r\n");
    text += ItemsBenchAttribute("cursed", "0", ">\r\n");
    text += "\t\t\t<bonus\r\n";
    static const char* const BONUS[] = {"health",         "attack", "maxattack", "defense_slash",
                                        "defense_pierce", "level",  "experience"};
    for (u32 b = 0; b < 7; ++b) {
      text += "\t" + ItemsBenchAttribute(BONUS[b], std::to_string((i * 7 + b) % 20), b == 6 ? "/>\r\n" : "\r\n");
    }
    text += "\t\t</item>\r\n";
  }
  return text + "\t</items>\r\n";
}

// The VM with the object types and the item functions, and the script
// registry, for the process.
struct TItemsBenchVM {
  TItemsBenchVM() {
    GetLog().enabled = 0;
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &RegisterItemBindings,
                                           &RegisterItemUseCountBindings};
    ready = g_ScriptVM.Init(registrars, 3, nullptr) == nullptr;
    g_ScriptRegistry = &scripts;
  }
  CScriptRegistry scripts;
  bool ready = false;
};

TItemsBenchVM& ItemsBenchVM() {
  static TItemsBenchVM* vm = new TItemsBenchVM;  // kept to the end on purpose
  return *vm;
}

void BM_ItemsReaderLoad(benchmark::State& state) {
  const bool scripts = state.range(0) != 0;
  if (!ItemsBenchVM().ready) {
    state.SkipWithError("no VM");
    return;
  }
  const std::string text = ItemsBenchFile(scripts);
  CVXItemsReader reader;
  for (auto _ : state) {
    if (reader.LoadText(text, ITEMS_STANDARD_PATH) || reader.GetTypeCount() != static_cast<i32>(ITEMS_BENCH_TYPES)) {
      state.SkipWithError("load failed");
      break;
    }
    if (scripts && !reader.GetItemType(0)->HasCompiled(0)) {
      state.SkipWithError("compile failed");
      break;
    }
    reader.Reset();
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * text.size()));
}
BENCHMARK(BM_ItemsReaderLoad)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Raw Expat on the same bytes (with scripts): every attribute of every
// element copied into strings, as a loader without the reader would.
struct TItemsBenchExpat {
  std::vector<std::pair<std::string, std::string>> attributes;
  u32 elements = 0;
};

void XMLCALL ItemsBenchStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  auto* sink = static_cast<TItemsBenchExpat*>(user);
  (void)name;
  ++sink->elements;
  for (u32 i = 0; attrs[i]; i += 2) sink->attributes.emplace_back(attrs[i], attrs[i + 1]);
}
void XMLCALL ItemsBenchEnd(void*, const XML_Char*) {}

void BM_ItemsRawExpat(benchmark::State& state) {
  const std::string text = ItemsBenchFile(true);
  // The strings' room is kept from one parse to the next.
  TItemsBenchExpat sink;
  for (auto _ : state) {
    sink.attributes.clear();
    sink.elements = 0;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &sink);
    XML_SetElementHandler(parser, ItemsBenchStart, ItemsBenchEnd);
    const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok || sink.elements != 1 + 2 * ITEMS_BENCH_TYPES) {
      state.SkipWithError("parse failed");
      break;
    }
    benchmark::DoNotOptimize(sink.attributes.data());
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * text.size()));
}
BENCHMARK(BM_ItemsRawExpat)->Unit(benchmark::kMicrosecond);

}  // namespace

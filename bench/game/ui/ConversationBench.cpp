// One step of a conversation with 20 replies, each with a condition: the
// step compiles every condition as it visits it (what a step does), beside
// the same 20 conditions run from blocks compiled once, each run as the step
// runs it (its interpreter, label, result cell and actors) (goal: a step
// under 2 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXConvRegistry.h"
#include "game/ui/CVXConvDialog.h"
#include "tests/harness/GameHarness.h"

// Every benchmark's game ended, before this one starts (BoxSelectBench.cpp).
void ReleaseBenchScenes();
void ReleaseConvScene();

namespace {

constexpr i32 REPLIES = 20;
constexpr char SIGNATURE[] = "bool, Unit prev_actor, Unit actor";

std::string Condition(i32 k) {
  return "int gate; gate = EnvReadInt(\\'Gate\\') + " + std::to_string(k) +
         "; if (gate \\g 100) return false; return gate % 2 == 0 || gate \\l 10;";
}
// The same text as the reader hands it on (escapes decoded).
std::string Decoded(i32 k) {
  return "int gate; gate = EnvReadInt(\"Gate\") + " + std::to_string(k) +
         "; if (gate > 100) return false; return gate % 2 == 0 || gate < 10;";
}

struct TConvScene {
  CGameHarness harness;
  CVXConvRegistry registry;
  CVXConvRegistry* saved = nullptr;
  u32 id = 0;
  std::string labels;
  std::vector<TScriptBlock*> blocks;

  TConvScene() {
    if (harness.Start()) return;
    std::string xml = "<conversation name=\"Bench\"><actor name=\"Hero\"/><actor name=\"Guard\"/>"
                      "<phrase label=\"ask\" actor=\"Hero\" text=\"?\"/>";
    for (i32 k = 0; k < REPLIES; ++k) {
      const std::string label = "r" + std::to_string(k);
      labels += (k ? ";" : "") + label;
      xml += "<phrase label=\"" + label + "\" actor=\"Guard\" text=\"reply\" condition=\"" + Condition(k) + "\"/>";
    }
    xml += "</conversation>";
    std::filesystem::create_directories("convbench");
    std::ofstream("convbench/bench.conv.xml", std::ios::binary) << xml;
    (void)registry.Load("convbench");
    saved = g_MapConvRegistry;
    g_MapConvRegistry = &registry;
    id = CreateConvDialog();
    if (CVXConvDialog* dialog = FindConvDialog(id)) (void)dialog->Init("Bench");
    for (i32 k = 0; k < REPLIES; ++k) blocks.push_back(ScriptCompile(Decoded(k).c_str(), SIGNATURE, nullptr));
  }
  ~TConvScene() {
    for (TScriptBlock* block : blocks) ScriptBlockFree(block);
    DestroyAllConvDialogs();
    g_MapConvRegistry = saved;
  }
};

std::unique_ptr<TConvScene> g_ConvScene;

TConvScene* ConvScene() {
  if (!g_ConvScene) {
  ReleaseBenchScenes();
    g_ConvScene = std::make_unique<TConvScene>();
  }
  return g_ConvScene.get();
}

// The step as the conversation takes it: candidates gathered, each condition
// compiled and run.
void BM_ConvStepCompilingConditions(benchmark::State& state) {
  TConvScene* scene = ConvScene();
  CVXConvDialog* dialog = FindConvDialog(scene->id);
  if (!dialog || dialog->Conversation().phrases.size() != REPLIES + 1) {
    state.SkipWithError("no conversation");
    return;
  }
  std::vector<i32> out;
  for (auto _ : state) {
    dialog->SelectPhrases(out, 0, CONV_CHOICE, scene->labels);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["enabled"] = static_cast<double>(out.size());
}
BENCHMARK(BM_ConvStepCompilingConditions)->Unit(benchmark::kMicrosecond);

// The peer: the same conditions from blocks compiled once, each run on its
// own interpreter with the conversation's label and a lent result cell.
void BM_ConvStepCompiledOnce(benchmark::State& state) {
  TConvScene* scene = ConvScene();
  for (TScriptBlock* block : scene->blocks) {
    if (!block) {
      state.SkipWithError("a condition did not compile");
      return;
    }
  }
  std::vector<i32> out;
  for (auto _ : state) {
    out.clear();
    for (i32 k = 0; k < REPLIES; ++k) {
      u8 verdict = 1;
      CScriptMemory cell;
      cell.bytes = &verdict;
      cell.size = sizeof verdict;
      HandleAllocAsync(&cell.handle, &cell);
      const TScriptArg args[] = {TScriptArg::Ref({cell.handle, 0}), ScriptObjArg(HANDLE_NONE),
                                 ScriptObjArg(HANDLE_NONE)};
      {
        CInterpreter interpreter(g_ScriptVM, scene->blocks[static_cast<size_t>(k)], args);
        interpreter.SetLabel("/Bench/");
        i32 sleep = 0;
        interpreter.Run(CONV_SCRIPT_BUDGET, &sleep, nullptr);
      }
      HandleFree(cell.handle);
      out.push_back(verdict ? k + 1 : ((k + 1) | CONV_DISABLED));
    }
    std::erase_if(out, [](i32 e) { return (e & CONV_DISABLED) != 0; });
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["enabled"] = static_cast<double>(out.size());
  g_ConvScene.reset();
}
BENCHMARK(BM_ConvStepCompiledOnce)->Unit(benchmark::kMicrosecond);

}  // namespace

void ReleaseConvScene() { g_ConvScene.reset(); }

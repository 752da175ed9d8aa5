// Reading the sample game folder's records (game.xml, the sixteen player
// files, the start map's map.xml) from memory, beside raw Expat parsing the
// same bytes file by file with a parser per file, as the readers make one.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "engine/world/TVXMapDescr.h"
#include "game/modes/TVXGameData.h"
#include "game/modes/TVXPlayerData.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CXmlReader.h"

namespace {

// Turns the same in-memory XML into results in two ways and reports each as bytes per second. The
// first call to Sample() loads the texts from disk ahead of the timing loops, and both benchmarks
// base their rate on its shared byte total. One side fills fresh game, map and player records
// through ParseInto and LoadFile; the other runs ExpatParse over each text and keeps just an
// attribute count.
constexpr u32 CHUNK = 2048;

struct TSampleFiles {
  std::string game;
  std::vector<std::string> players;
  std::string map;
  u64 bytes = 0;
};

std::string ReadSource(const std::string& name) {
  std::ifstream in(SourceDir() + "/content/games/sample/" + name, std::ios::binary);
  // A file that cannot be opened yields an empty string, not an error; the empty() check in
  // BM_SampleGameRecords relies on this.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const TSampleFiles& Sample() {
  static const TSampleFiles files = [] {
    TSampleFiles out;
    out.game = ReadSource("game.xml");
    out.map = ReadSource("Maps/sample/map.xml");
    out.bytes = out.game.size() + out.map.size();
    for (int slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
      // Pushed in slot order, so players[slot] is that slot's text.
      out.players.push_back(ReadSource("player" + std::to_string(slot) + ".xml"));
      out.bytes += out.players.back().size();
    }
    return out;
  }();
  return files;
}

template <class TRecord>
bool ParseInto(TRecord& record, std::string& text) {
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  CXmlReader reader(&record, GetDefaultPtrPool(), false);
  return reader.Parse(file, CHUNK) == nullptr;
}

void BM_SampleGameRecords(benchmark::State& state) {
  // A copy, because ParseInto takes mutable text and Sample() returns a const reference.
  TSampleFiles files = Sample();
  if (files.game.empty() || files.map.empty()) state.SkipWithError("sample game folder missing");
  for (auto _ : state) {
    // Built anew each pass, so their construction and destruction count towards the time.
    TVXGameData game;
    TVXMapDescr map;
    TVXPlayerData players[PLAYER_SLOT_COUNT];
    bool ok = ParseInto(game, files.game) && ParseInto(map, files.map);
    for (int slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
      CBufFile file(files.players[slot].data(), static_cast<u32>(files.players[slot].size()));
      ok = ok && players[slot].LoadFile(file) == nullptr;
    }
    if (!ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(players[1].relation[1]);
    benchmark::DoNotOptimize(map.sizeX);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * files.bytes));
}
BENCHMARK(BM_SampleGameRecords);

// The peer: a parser per file, counting the attributes of each element.
u64 ExpatParse(const std::string& text) {
  u64 attributes = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &attributes);
  XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char** atts) {
    // Expat passes names and values alternately, ended by a null: name, value, name, value, null
    // makes two steps and adds 2.
    for (const XML_Char** a = atts; *a; a += 2) ++*static_cast<u64*>(data);
  });
  for (std::size_t at = 0; at < text.size(); at += CHUNK) {
    // The last piece may be shorter: 5000 bytes go in as 2048, 2048 and 904.
    const int length = static_cast<int>(std::min<std::size_t>(CHUNK, text.size() - at));
    if (XML_Parse(parser, text.data() + at, length, 0) != XML_STATUS_OK) break;
  }
  // The empty final call tells Expat the document has ended, as no piece above is marked final.
  XML_Parse(parser, nullptr, 0, 1);
  XML_ParserFree(parser);
  return attributes;
}

void BM_SampleGameExpat(benchmark::State& state) {
  const TSampleFiles& files = Sample();
  for (auto _ : state) {
    u64 attributes = ExpatParse(files.game) + ExpatParse(files.map);
    for (const std::string& player : files.players) attributes += ExpatParse(player);
    benchmark::DoNotOptimize(attributes);
  }
  state.SetBytesProcessed(static_cast<i64>(state.iterations() * files.bytes));
}
BENCHMARK(BM_SampleGameExpat);

}  // namespace

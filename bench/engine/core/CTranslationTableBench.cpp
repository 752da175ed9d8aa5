// 10^6 translation lookups against std::unordered_map<std::string,
// std::string> lookups of the same keys: the table hashes and compares the
// key once on the exact path, where the map builds nothing either (it is
// looked up with std::string keys made beforehand, its best case).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

namespace {

// Times text lookups in a loaded translation table against a standard hash map holding the same
// pairs. Corpus builds 2,000 pairs and their XML once, and Order lists a million pointers into its
// keys before the clock starts. The benchmarks walk that sequence and sum one byte of each answer,
// so the work around the lookup stays alike.
constexpr int LOOKUPS = 1000000;

struct TCorpus {
  std::vector<std::string> keys;  // UI-like texts of 8 to 40 bytes
  std::vector<std::string> values;
  std::string xml;
};

const TCorpus& Corpus() {
  static const TCorpus corpus = [] {
    TCorpus c;
    const char* words[] = {"Open", "gate", "Volume", "Night", "watch", "Swordsmen", "map", "Reset", "counters", "fog"};
    c.xml = "<translationtable>";
    for (int i = 0; i < 2000; ++i) {
      // The number makes the keys unique. For i = 12 the key is "Volume gate 12 of the legion" and
      // the value is the same text in brackets.
      std::string key = std::string(words[i % 10]) + " " + words[(i / 10) % 10] + " " + std::to_string(i);
      if (i % 3 == 0) key += " of the legion";
      std::string value = "[" + key + "]";
      c.xml += "<translationtableentry text=\"" + XmlEscape(key.c_str()) + "\" result=\"" + XmlEscape(value.c_str()) + "\"/>";
      c.keys.push_back(key);
      c.values.push_back(value);
    }
    c.xml += "</translationtable>";
    return c;
  }();
  return corpus;
}

// The order the keys are asked in: spread over the table, each key alike often.
std::vector<const std::string*> Order(const TCorpus& c) {
  std::vector<const std::string*> order;
  // 7919 shares no factor with 2,000, so the index runs 0, 1919, 1838 and on through every key
  // before repeating, until the unsigned product wraps past 2^32.
  for (int i = 0; i < LOOKUPS; ++i) order.push_back(&c.keys[(static_cast<unsigned>(i) * 7919u) % c.keys.size()]);
  return order;
}

void BM_TranslationTable(benchmark::State& state) {
  GetLog().enabled = 0;
  const TCorpus& c = Corpus();
  // CBufFile takes a mutable pointer and the shared corpus is const, hence the copy.
  std::string bytes = c.xml;
  CTranslationTable table;
  CBufFile file(reinterpret_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
  if (table.LoadFrom(file)) state.SkipWithError("load failed");
  const std::vector<const std::string*> order = Order(c);
  for (auto _ : state) {
    std::size_t total = 0;
    // Byte 1 of the translation is the key's first letter, after the bracket; summing it makes the
    // loop read the text.
    for (const std::string* key : order) total += static_cast<unsigned char>(table.Translate(key->c_str())[1]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

void BM_TranslationTableLowerCase(benchmark::State& state) {
  GetLog().enabled = 0;
  const TCorpus& c = Corpus();
  std::string bytes = c.xml;
  CTranslationTable table;
  CBufFile file(reinterpret_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()));
  if (table.LoadFrom(file)) state.SkipWithError("load failed");
  std::vector<std::string> lowered = c.keys;
  // Setting bit 0x20 turns 'O' into 'o' and leaves small letters alone. Five of the ten first
  // words already start small, so half of these keys stay unchanged.
  for (std::string& key : lowered) key[0] = static_cast<char>(key[0] | 0x20);
  const std::vector<const std::string*> order = Order(c);
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string* key : order) {
      // The pointer's distance from the start of c.keys is also the index of its lowered twin.
      total += static_cast<unsigned char>(table.Translate(lowered[static_cast<std::size_t>(key - c.keys.data())].c_str())[1]);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

void BM_UnorderedMap(benchmark::State& state) {
  const TCorpus& c = Corpus();
  std::unordered_map<std::string, std::string> map;
  for (std::size_t i = 0; i < c.keys.size(); ++i) map.emplace(c.keys[i], c.values[i]);
  const std::vector<const std::string*> order = Order(c);
  for (auto _ : state) {
    std::size_t total = 0;
    // The result of find is used without a check against end, which holds because order points at
    // keys inserted above.
    for (const std::string* key : order) total += static_cast<unsigned char>(map.find(*key)->second[1]);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

}  // namespace

// An iteration is a million lookups, so milliseconds per iteration read directly as nanoseconds
// per lookup.
BENCHMARK(BM_TranslationTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslationTableLowerCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond);

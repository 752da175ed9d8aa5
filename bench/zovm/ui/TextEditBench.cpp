// The text control's edit path: one character typed into the middle of a
// long multi-line text and taken out again, laid out again only where the
// edit lands, beside laying the whole text out per keystroke (what a
// control without a line table must do) and beside the bare buffer move of
// std::u16string.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CUITextW.h"
#include "tests/support/BuildPaths.h"

namespace {

std::unique_ptr<CAAFont> LoadFont() {
  std::ifstream in(BinaryDir() + "/content/fonts/data/fonts/UiSmall.abcf", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto font = std::make_unique<CAAFont>();
  if (bytes.empty() || font->OpenBytes(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()))) {
    return nullptr;
  }
  return font;
}

// Paragraphs of prose with a line feed every 300 characters.
std::u16string Prose(i64 length) {
  const std::u16string words = u"the legion holds the ford until the second watch and then ";
  std::u16string text;
  while (static_cast<i64>(text.size()) < length) {
    text += words;
    if (text.size() % 300 < words.size()) text += u'\n';
  }
  text.resize(static_cast<size_t>(length));
  return text;
}

struct TEditor {
  explicit TEditor(i64 length) : font(LoadFont()), buffer(32768), text(Prose(length)) {
    const TWinRect where{0, 0, 399, 299};
    edit = std::make_unique<CUITextW>(nullptr, &where, TEXTW_EDIT | TEXTW_MULTILINE, 1, 0);
    (void)edit->Attach(buffer.data(), static_cast<u32>(buffer.size()), font.get(), nullptr, 0);
    edit->SetLayoutWidth(400);
    (void)edit->SetTextW(text.c_str(), 0);
  }
  std::unique_ptr<CAAFont> font;
  std::vector<char16_t> buffer;
  std::u16string text;
  std::unique_ptr<CUITextW> edit;
};

void BM_TextEditIncremental(benchmark::State& state) {
  TEditor e(state.range(0));
  if (!e.font) {
    state.SkipWithError("no font");
    return;
  }
  const i32 middle = static_cast<i32>(state.range(0) / 2);
  for (auto _ : state) {
    (void)e.edit->ReplaceRange(middle, middle, u"x", 1, 0);
    (void)e.edit->ReplaceRange(middle, middle + 1, u"", 0, 0);
  }
  state.SetItemsProcessed(2 * state.iterations());
  state.counters["lines"] = e.edit->GetLineCount();
}

void BM_TextEditFullLayout(benchmark::State& state) {
  TEditor e(state.range(0));
  if (!e.font) {
    state.SkipWithError("no font");
    return;
  }
  std::u16string text = e.text;
  const size_t middle = static_cast<size_t>(state.range(0) / 2);
  for (auto _ : state) {
    text.insert(middle, 1, u'x');
    (void)e.edit->SetTextW(text.c_str(), 0);
    text.erase(middle, 1);
    (void)e.edit->SetTextW(text.c_str(), 0);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_U16StringInsertErase(benchmark::State& state) {
  std::u16string text = Prose(state.range(0));
  const size_t middle = static_cast<size_t>(state.range(0) / 2);
  for (auto _ : state) {
    text.insert(middle, 1, u'x');
    text.erase(middle, 1);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(2 * state.iterations());
}

}  // namespace

BENCHMARK(BM_TextEditIncremental)->Arg(1000)->Arg(8000);
BENCHMARK(BM_TextEditFullLayout)->Arg(1000)->Arg(8000);
BENCHMARK(BM_U16StringInsertErase)->Arg(1000)->Arg(8000);

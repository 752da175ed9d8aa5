// zfont: renders a TrueType font through FreeType into one of the engine's
// font files.
//   zfont --format=abcf|sfnt|bmp --size=PIXELS [--bold] [--ranges=A-B,C-D]
//         [--default=CODE] [--advances=FILE] FONT.ttf OUT
// Ranges are inclusive code ranges (decimal or 0x hex); the default is
// Latin-1 and Latin Extended-A (0x20-0x7E, 0xA0-0x17F). --advances writes the
// advance FreeType gave each code ("code advance" lines) and the kerning
// pairs ("kern first second amount") for checking the result.
// Ranges may come in any order and overlap: they are sorted and merged. The
// font is read back as the engine reads it before it is written, and a file
// the engine would refuse is not written. OUT is replaced only once the new
// file is complete.
// Exit status: 0 done, 1 failed, 2 bad command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/ToolOutput.h"
#include "tools/common/ToolUsage.h"
#include "tools/zfont/FontRaster.h"
#include "tools/zfont/FontWriters.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CAAFont.h"

namespace {

constexpr char USAGE[] =
    "usage: zfont --format=abcf|sfnt|bmp --size=PIXELS [--bold] [--ranges=A-B,...]\n"
    "             [--default=CODE] [--advances=FILE] FONT.ttf OUT\n";

int Usage() { return ToolUsageError(USAGE); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "zfont: %s\n", message.c_str());
  return 1;
}

// Inclusive ranges, sorted and merged where they overlap or touch.
bool ParseRanges(const char* text, std::vector<TCodeRange>& ranges) {
  ranges.clear();
  while (*text) {
    char* end = nullptr;
    const unsigned long first = std::strtoul(text, &end, 0);
    unsigned long last = first;
    if (end == text) return false;
    if (*end == '-') {
      const char* second = end + 1;
      last = std::strtoul(second, &end, 0);
      if (end == second) return false;
    }
    if (last < first || last > 0xFFFF) return false;
    ranges.push_back(TCodeRange{static_cast<u32>(first), static_cast<u32>(last)});
    if (*end == ',')
      ++end;
    else if (*end)
      return false;
    text = end;
  }
  std::sort(ranges.begin(), ranges.end(), [](const TCodeRange& a, const TCodeRange& b) { return a.first < b.first; });
  std::vector<TCodeRange> merged;
  for (const TCodeRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1) {
      merged.back().last = std::max(merged.back().last, range.last);
    } else {
      merged.push_back(range);
    }
  }
  ranges = std::move(merged);
  return !ranges.empty();
}

// The file bytes of a one-colour font, through its own Save.
std::string SaveFont(CFont& font, u32 capacity, std::vector<u8>& bytes) {
  bytes.assign(capacity, 0);
  CBufFile file(bytes.data(), capacity);
  if (TErrorId err = font.Save(&file)) return std::string("cannot save the font: ") + err;
  bytes.resize(file.GetPosition());
  return {};
}

// Reads the bytes back with the engine's reader of the format.
std::string CheckAsTheEngineReads(const std::string& format, std::vector<u8>& bytes) {
  TErrorId err = nullptr;
  if (format == "abcf") {
    CAAFont font;
    err = font.OpenBytes(bytes.data(), static_cast<u32>(bytes.size()));
  } else {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    std::unique_ptr<CFont> font;
    if (format == "sfnt") {
      font = std::make_unique<CSFont>();
    } else {
      font = std::make_unique<CBMPFont>();
    }
    err = font->Load(&file);
  }
  if (err) return std::string("the engine would refuse the font file (") + err + "); nothing was written";
  return {};
}

// Writes the temporary file and moves it over path, so a failure keeps the
// old file whole.
std::string WriteReplacing(const char* path, const std::vector<u8>& bytes) {
  const std::string temporary = ToolTemporaryPath(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      ToolDropTemporary(temporary);
      return std::string("cannot write ") + temporary;
    }
  }
  return ToolKeepTemporary(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
  const int checked = ToolCheckArguments(
      argc, argv, USAGE, {"--format=", "--size=", "--bold", "--ranges=", "--default=", "--advances="},
      EOptionScan::ALL_ARGUMENTS);
  if (checked != TOOL_GO_ON) return checked;
  std::string format;
  i32 size = 0;
  bool bold = false;
  u32 defaultChar = '?';
  const char* advances = nullptr;
  std::vector<TCodeRange> ranges{{0x20, 0x7E}, {0xA0, 0x17F}};
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, "--format=", 9) == 0) {
      format = arg + 9;
    } else if (std::strncmp(arg, "--size=", 7) == 0) {
      size = std::atoi(arg + 7);
    } else if (std::strcmp(arg, "--bold") == 0) {
      bold = true;
    } else if (std::strncmp(arg, "--ranges=", 9) == 0) {
      if (!ParseRanges(arg + 9, ranges)) return Usage();
    } else if (std::strncmp(arg, "--default=", 10) == 0) {
      defaultChar = static_cast<u32>(std::strtoul(arg + 10, nullptr, 0));
    } else if (std::strncmp(arg, "--advances=", 11) == 0) {
      advances = arg + 11;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2 || size < 4 || size > 200 || (format != "abcf" && format != "sfnt" && format != "bmp")) {
    return Usage();
  }
  TRasterFont font;
  const std::string problem = RasterizeFont(paths[0], size, bold, ranges, font);
  if (!problem.empty()) return Fail(problem);
  if (advances) {
    std::ofstream out(advances, std::ios::trunc);
    for (const TRasterGlyph& glyph : font.glyphs) out << glyph.code << ' ' << glyph.advance << '\n';
    for (const TKerningPair& pair : font.kerning)
      out << "kern " << pair.first << ' ' << pair.second << ' ' << pair.amount << '\n';
    if (!out) return Fail(std::string("cannot write ") + advances);
  }
  std::vector<u8> bytes;
  std::string fault;
  if (format == "abcf") {
    bytes = WriteAbcfFont(font, defaultChar);
  } else if (format == "sfnt") {
    std::unique_ptr<CSFont> sfont = MakeRunLengthFont(font, fault);
    if (!sfont) return Fail(fault);
    fault = SaveFont(*sfont, sfont->GetGlyphDataSize() + 4096, bytes);
  } else {
    std::unique_ptr<CBMPFont> bmpFont = MakeBitmapFont(font, fault);
    if (!bmpFont) return Fail(fault);
    fault = SaveFont(*bmpFont, bmpFont->GetGlyphBitmap()->GetSize() + 8192, bytes);
  }
  if (fault.empty()) fault = CheckAsTheEngineReads(format, bytes);
  if (fault.empty()) fault = WriteReplacing(paths[1], bytes);
  if (!fault.empty()) return Fail(fault);
  return 0;
}

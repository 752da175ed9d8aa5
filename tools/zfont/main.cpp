// zfont: renders a TrueType font through FreeType into one of the engine's
// font files.
//   zfont --format=abcf|sfnt|bmp --size=PIXELS [--bold] [--ranges=A-B,C-D]
//         [--default=CODE] [--advances=FILE] FONT.ttf OUT
// Ranges are inclusive code ranges (decimal or 0x hex); the default is
// Latin-1 and Latin Extended-A (0x20-0x7E, 0xA0-0x17F). --advances writes the
// advance FreeType gave each code ("code advance" lines) and the kerning
// pairs ("kern first second amount") for checking the result.
// Exit status: 0 done, 1 failed, 2 bad command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/zfont/FontRaster.h"
#include "tools/zfont/FontWriters.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zfont --format=abcf|sfnt|bmp --size=PIXELS [--bold] [--ranges=A-B,...]\n"
               "             [--default=CODE] [--advances=FILE] FONT.ttf OUT\n");
  return 2;
}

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
  return !ranges.empty();
}

int WriteEngineFont(CFont* font, const char* path) {
  if (TErrorId err = FileSystemInit(32)) {
    std::fprintf(stderr, "zfont: %s\n", err);
    return 1;
  }
  int status = 1;
  if (TErrorId err = RegisterWinFileService()) {
    std::fprintf(stderr, "zfont: %s\n", err);
  } else {
    TErrorId err2 = nullptr;
    TFilePtr file(FileOpen(path, FILE_MODE_CREATE_ALWAYS, &err2));
    if (!file) {
      std::fprintf(stderr, "zfont: cannot create %s: %s\n", path, err2 ? err2 : "?");
    } else if (TErrorId saveErr = font->Save(file.get())) {
      std::fprintf(stderr, "zfont: writing %s failed: %s\n", path, saveErr);
    } else {
      status = 0;
    }
    file.reset();
    (void)UnregisterWinFileService();
  }
  (void)FileSystemShutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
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
    } else if (arg[0] == '-') {
      return Usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2 || size < 4 || size > 200 || (format != "abcf" && format != "sfnt" && format != "bmp")) {
    return Usage();
  }
  TRasterFont font;
  const std::string problem = RasterizeFont(paths[0], size, bold, ranges, font);
  if (!problem.empty()) {
    std::fprintf(stderr, "zfont: %s\n", problem.c_str());
    return 1;
  }
  if (advances) {
    std::ofstream out(advances, std::ios::trunc);
    for (const TRasterGlyph& glyph : font.glyphs) out << glyph.code << ' ' << glyph.advance << '\n';
    for (const TKerningPair& pair : font.kerning)
      out << "kern " << pair.first << ' ' << pair.second << ' ' << pair.amount << '\n';
    if (!out) {
      std::fprintf(stderr, "zfont: cannot write %s\n", advances);
      return 1;
    }
  }
  if (format == "abcf") {
    const std::vector<u8> bytes = WriteAbcfFont(font, defaultChar);
    std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "zfont: cannot write %s\n", paths[1]);
      return 1;
    }
    return 0;
  }
  if (format == "sfnt") {
    std::unique_ptr<CSFont> sfont = MakeRunLengthFont(font);
    return WriteEngineFont(sfont.get(), paths[1]);
  }
  std::unique_ptr<CBMPFont> bmpFont = MakeBitmapFont(font);
  if (!bmpFont) {
    std::fprintf(stderr, "zfont: no memory for the glyph bitmap\n");
    return 1;
  }
  return WriteEngineFont(bmpFont.get(), paths[1]);
}

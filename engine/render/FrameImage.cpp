/*
 * Finds the numbered frames of an animation in a folder and pastes them into one 24-bit sheet.
 * LoadFrameImage drives it: it asks FindFramePrefix for the prefix when none is given, takes the
 * row sets and frame numbers from ScanFrameSequence, then loads each frame by the path FramePath
 * builds. Which frames exist is decided by the ".bmp" names alone, even when the pixels then come
 * from ".tga" files.
 */
#include "engine/render/FrameImage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/render/FolderList.h"
#include "engine/render/TgaImage.h"
#include "zovm/base/ScopedMemory.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

namespace {

bool EndsWithNoCase(const std::string& text, const char* end) {
  const size_t n = std::strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// "?" matches any character; the rest without regard to case.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (pattern[i] != '?' && !SameLetter(name[i], pattern[i])) return false;
  }
  return true;
}

std::string FramePath(const std::string& folder, const std::string& prefix, int row, int number, const char* ext) {
  // Folder "a", prefix "walk", row 1, number 7 and ".bmp" give "a/walk1x0007.bmp"; the padding to
  // four digits matches the four characters the scan reads back.
  char text[32];
  std::snprintf(text, sizeof text, "%dx%04d%s", row, number, ext);
  return folder + "/" + prefix + text;
}

// A 32-bit frame as 24 bits (the fourth byte dropped); others unchanged.
std::unique_ptr<CBitmap> To24(std::unique_ptr<CBitmap> frame) {
  // A null frame passes straight through, so callers need one null check for both a failed load
  // and a failed conversion.
  if (!frame || frame->GetType() != PIXEL_32) return frame;
  auto out = std::make_unique<CBitmap>();
  if (out->Create(frame->GetWidth(), frame->GetHeight(), PIXEL_24, nullptr, ROW_TOP_DOWN, 0)) return nullptr;
  TMemLock in(frame->GetPixels()), to(out->GetPixels());
  if (!in || !to) return nullptr;
  for (i32 y = 0; y < frame->GetHeight(); ++y) {
    const u8* s = frame->GetPixelAddress(0, y);
    u8* d = out->GetPixelAddress(0, y);
    // Copies the first three of every four bytes: pixel 2 moves from byte offset 8 to byte offset
    // 6.
    for (i32 x = 0; x < frame->GetWidth(); ++x) std::memcpy(d + x * 3, s + x * 4, 3);
  }
  return out;
}

}  // namespace

std::string FindFramePrefix(const std::string& folder) {
  std::string prefix;
  bool first = true;
  for (const TFolderEntry& entry : ListFolder(folder)) {
    if (entry.isFolder || (!EndsWithNoCase(entry.name, ".tga") && !EndsWithNoCase(entry.name, ".bmp"))) continue;
    size_t n = 0;
    const std::string& name = entry.name;
    while (n < name.size() && (std::isalpha(static_cast<unsigned char>(name[n])) || name[n] == ' ')) ++n;
    // The first image name seeds the prefix and later names can only shorten it: "walk1x0000.bmp"
    // after "Wait1x0000.bmp" cuts "Wait" to "Wa". A flag is needed because an empty prefix is also
    // a valid result.
    if (first) {
      prefix = name.substr(0, n);
      first = false;
      continue;
    }
    size_t common = 0;
    while (common < prefix.size() && common < n && SameLetter(prefix[common], name[common])) ++common;
    prefix.resize(common);
  }
  return prefix;
}

void ScanFrameSequence(int& rows, int& frames, std::vector<int>& numbers, const std::string& folder,
                       const std::string& prefix) {
  numbers.clear();
  const std::vector<TFolderEntry> entries = ListFolder(folder);
  auto matching = [&](int row, std::vector<int>* found) {
    const std::string pattern = prefix + std::to_string(row) + "x????.bmp";
    bool any = false;
    for (const TFolderEntry& entry : entries) {
      if (entry.isFolder || !MatchesPattern(entry.name, pattern)) continue;
      any = true;
      // The last eight characters are the number and ".bmp", so "walk1x0012.bmp" yields "0012" and
      // then 12.
      const std::string digits = entry.name.substr(entry.name.size() - 8, 4);
      // The pattern's "?" also accepts characters that are not digits. Such a name still marks its
      // row set as present but adds no number, and the check keeps std::stoi from throwing on it.
      if (found && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        found->push_back(std::stoi(digits));
      }
    }
    return any;
  };
  (void)matching(1, &numbers);
  rows = 1;
  // Row sets must follow each other without a gap: with sets 1, 2 and 4 in the folder the loop
  // stops at 3 and rows stays 2.
  for (int r = 2; matching(r, nullptr); ++r) {
    rows = r;
    std::erase_if(numbers, [&](int number) { return !FileExists(FramePath(folder, prefix, r, number, ".bmp").c_str()); });
  }
  // Names that differ only in letter case can give the same number twice. std::unique drops only
  // neighbouring duplicates, so the sort has to come first.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  frames = static_cast<int>(numbers.size());
}

std::unique_ptr<CBitmap> LoadFrameImage(int& rows, int& frames, const std::string& folder, std::string& prefix) {
  if (prefix.empty()) prefix = FindFramePrefix(folder);
  std::vector<int> numbers;
  ScanFrameSequence(rows, frames, numbers, folder, prefix);
  // The scan sets rows to at least 1, so this catches an empty number list before numbers[0] is
  // read.
  if (rows * frames == 0) return nullptr;
  const char* ext = ".tga";
  // Captures ext by reference: once it is switched to ".bmp" below, the later frame loads use BMP
  // too.
  auto load = [&](const std::string& path) {
    return std::strcmp(ext, ".tga") == 0 ? To24(LoadTga(path.c_str())) : LoadBmp(path.c_str());
  };
  std::unique_ptr<CBitmap> first = load(FramePath(folder, prefix, 1, numbers[0], ext));
  if (!first) {
    ext = ".bmp";
    first = load(FramePath(folder, prefix, 1, numbers[0], ext));
  }
  if (!first) return nullptr;
  const i32 w = first->GetWidth(), h = first->GetHeight();
  // The sheet's size is passed as i16, so both products are checked in 64 bits before the casts.
  // Frames 640 wide fit 51 row sets (32640) but not 52 (33280).
  if (i64{w} * rows > 32767 || i64{h} * frames > 32767) return nullptr;
  auto sheet = std::make_unique<CBitmap>();
  if (sheet->Create(static_cast<i16>(w * rows), static_cast<i16>(h * frames), PIXEL_24, nullptr, ROW_TOP_DOWN, 0)) {
    return nullptr;
  }
  TMemLock to(sheet->GetPixels());
  if (!to) return nullptr;
  for (int r = 1; r <= rows; ++r) {
    for (int i = 0; i < frames; ++i) {
      std::unique_ptr<CBitmap> frame = load(FramePath(folder, prefix, r, numbers[static_cast<size_t>(i)], ext));
      // BMP frames do not go through To24, so one that is not 24-bit is refused here. The first
      // frame is loaded again in this loop and meets the same checks.
      if (!frame || frame->GetWidth() != w || frame->GetHeight() != h || frame->GetType() != PIXEL_24) return nullptr;
      TMemLock in(frame->GetPixels());
      if (!in) return nullptr;
      for (i32 y = 0; y < h; ++y) {
        // Row set r fills column r - 1 and frame i fills row i: with frames of 64 by 48, row set 2
        // and i = 3 start at x 64, y 144.
        std::memcpy(sheet->GetPixelAddress(w * (r - 1), h * i + y), frame->GetPixelAddress(0, y),
                    static_cast<size_t>(w) * 3);
      }
    }
  }
  return sheet;
}

// zimg: turns entity art into the image files the game loads.
//   zimg entity SRC... OUT  every SRC/**/*.ent.xml of each source tree: its
//                           images built from their BMP sources into OUT/** as
//                           ".rle" files, with the description and its pass
//                           file; an entity path found in two trees is refused
//   zimg mmap DIR           in DIR: every ".rle" file under Units/, Buildings/,
//                           MapObjects/ and Visuals/ into a side file over the
//                           store DIR/rle.mmp
//   zimg sheet DIR OUT.bmp  draws every frame of every entity under DIR (side
//                           files over DIR/rle.mmp when it exists) into one
//                           contact sheet 1200 pixels wide and as tall as the
//                           frames need (up to 32000), player colours in four
//                           tints (other images in their own colours)
//   zimg shrink DIR         in DIR (side files over DIR/rle.mmp when it
//                           exists): every entity under Buildings/ and
//                           MapObjects/ drawn once and saved shrunk for the
//                           zoom map's picture, DIR/minimap/zoom<z>/entities/
// Exit status: 0 done, 1 the operation failed, 2 bad command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CPaletteShaderCache.h"
#include "engine/render/CVXImage.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/EntityConvert.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/FolderList.h"
#include "engine/render/ImageLoad.h"
#include "engine/render/MiniMapRender.h"
#include "engine/render/TVXDrawEffects.h"
#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolUsage.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr char USAGE[] =
    "usage: zimg entity SRC... OUT\n"
    "       zimg mmap DIR\n"
    "       zimg sheet DIR OUT.bmp\n"
    "       zimg shrink DIR\n";

int Usage() { return ToolUsageError(USAGE); }

// Entity paths compared as the game's file system compares them, ignoring case.
struct TLessNoCase {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

int Fail(const char* action, TErrorId err, const std::string& where) {
  std::fprintf(stderr, "zimg: %s failed: %s at %s\n", action, err, where.c_str());
  return 1;
}


// Paths of every ".ent.xml" under folder (relative to it), sorted.
void FindEntities(const std::string& folder, const std::string& relative, std::vector<std::string>& out) {
  for (const TFolderEntry& entry : ListFolder(folder + relative)) {
    const std::string path = relative + entry.name;
    if (entry.isFolder) {
      FindEntities(folder, path + "/", out);
    } else if (path.size() > 8 && strcasecmp(path.c_str() + path.size() - 8, ".ent.xml") == 0) {
      out.push_back(path);
    }
  }
}

// Every ".rle" file below folder loaded with the engine's loader, as the game
// loads it (from its side file while the store is open and one exists). The
// first refused is named and, when this run wrote it, removed. Empty when
// all load.
enum class EWritten { INLINE_FILES, SIDE_FILES };
std::string FirstImageRefused(const std::string& folder, EWritten written) {
  std::error_code ec;
  std::vector<std::string> paths;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().generic_string();
    if (it->is_regular_file() && path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".rle") == 0) {
      paths.push_back(path);
    }
  }
  if (ec) return folder + " cannot be walked";
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    std::unique_ptr<CVXImage> image;
    const TErrorId err = LoadRLEImageFile(path.c_str(), image);
    if (!err) continue;
    const std::string dropped = written == EWritten::SIDE_FILES ? path + ".mmp" : path;
    std::filesystem::remove(dropped, ec);
    return path + " is refused by the engine (" + err + ")";
  }
  return {};
}

int Refused(const std::string& problem) {
  std::fprintf(stderr, "zimg: reading back %s\n", problem.c_str());
  return 1;
}

// Converts the entities of every source tree into one target tree. A path
// found in two trees would have one overwrite the other: refused, as is a
// tree without entities.
int Entity(const std::vector<std::string>& sources, const std::string& target) {
  CToolFileSystem fs;
  if (fs.GetError()) return Fail("file system", fs.GetError(), sources.front());
  std::map<std::string, std::string, TLessNoCase> seen;  // entity path -> its tree
  for (const std::string& source : sources) {
    std::vector<std::string> entities;
    FindEntities(source + "/", "", entities);
    if (entities.empty()) return Fail("finding entities", ERR_NOTFOUND, source);
    for (const std::string& entity : entities) {
      if (!seen.emplace(entity, source).second) {
        std::fprintf(stderr, "zimg: %s is in both %s and %s\n", entity.c_str(), seen[entity].c_str(), source.c_str());
        return 1;
      }
      const std::string folder = std::filesystem::path(target + "/" + entity).parent_path().string();
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (TErrorId err = ConvertEntityToRLE((source + "/" + entity).c_str(), folder.c_str())) {
        return Fail("converting", err, entity);
      }
    }
  }
  const std::string problem = FirstImageRefused(target, EWritten::INLINE_FILES);
  return problem.empty() ? 0 : Refused(problem);
}

// The current folder moved to a tree and the tool's file system over it.
struct TTreeScope {
  explicit TTreeScope(const std::string& dir) : entered(Enter(dir)) {}
  static bool Enter(const std::string& dir) {
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    return !ec;
  }
  // 0 inside the tree, else the exit status of the failure (reported).
  int Status(const std::string& dir) const {
    if (!entered) return Fail("entering", ERR_FILENOTFOUND, dir);
    if (fs.GetError()) return Fail("file system", fs.GetError(), dir);
    return 0;
  }
  bool entered;
  CToolFileSystem fs;
};

int Mmap(const std::string& dir) {
  TTreeScope tree(dir);
  if (int status = tree.Status(dir)) return status;
  if (TErrorId err = ConvertImagesToRLE("rle.mmp")) return Fail("conversion", err, dir);
  // Read with the store mapped, as the game reads them.
  RLEImagesInit("rle.mmp");
  std::string problem;
  for (const char* folder : {"Units", "Buildings", "MapObjects", "Visuals"}) {
    if (problem.empty() && std::filesystem::is_directory(folder)) problem = FirstImageRefused(folder, EWritten::SIDE_FILES);
  }
  RLEImagesShutdown();
  return problem.empty() ? 0 : Refused(problem);
}

// Entities drawn through the engine for as long as the scope lives: the
// run-length images over "rle.mmp" of the current folder when it exists, a
// palette shader cache; afterwards the entity cache is emptied.
struct TDrawScope {
  TDrawScope() {
    RLEImagesInit("rle.mmp");
    g_PaletteShaderCache = std::make_unique<CPaletteShaderCache>();
  }
  ~TDrawScope() {
    EntityCacheClear();
    g_PaletteShaderCache.reset();
    RLEImagesShutdown();
  }
  TDrawScope(const TDrawScope&) = delete;
  TDrawScope& operator=(const TDrawScope&) = delete;
};

int Sheet(const std::string& dir, const std::string& out) {
  const std::string outPath = std::filesystem::absolute(out).string();
  TTreeScope tree(dir);
  if (int status = tree.Status(dir)) return status;
  TDrawScope drawing;
  std::vector<std::string> entities;
  FindEntities("", "", entities);
  std::vector<TVXEntityDescFull*> descs;
  for (const std::string& entity : entities) {
    TVXEntityDescFull* desc = nullptr;
    if (TErrorId err = GetEntityDesc(entity.c_str(), &desc)) return Fail("loading", err, entity);
    descs.push_back(desc);
  }
  // The frames are laid out in rows, an entity's frames from a row of their
  // own; the sheet is as tall as they need (within a bitmap's limit).
  constexpr i32 WIDTH = 1200, MIN_HEIGHT = 1500, MAX_HEIGHT = 32000, PAD = 4;
  const u16 tints[] = {Pixel555(40, 90, 220), Pixel555(210, 40, 40), Pixel555(230, 200, 40), Pixel555(40, 170, 70)};
  CBitmap sheet;
  i32 height = MAX_HEIGHT;
  auto layOut = [&](bool draw) {
    i32 x = PAD, y = PAD, lineHeight = 0, n = 0;
    for (TVXEntityDescFull* desc : descs) {
      TVXDrawEffects effects;
      effects.Add(EFFECT_RECOLOUR, tints[n++ % 4]);
      for (const auto& image : desc->images) {
        if (!image) continue;
        const TRect bounds = image->GetBounds();
        if (bounds.IsEmpty()) continue;
        for (i32 r = 0; r < image->GetRows(); ++r) {
          for (i32 c = 0; c < image->GetColumns(); ++c) {
            if (image->SetFrame(c, r)) continue;
            const i32 w = bounds.right - bounds.left + 1, h = bounds.bottom - bounds.top + 1;
            if (x + w + PAD > WIDTH) x = PAD, y += lineHeight + PAD, lineHeight = 0;
            if (y + h + PAD > height) break;
            // The tints stand for players: only player-colour images take them.
            if (draw) {
              image->DrawToBitmap(sheet, x - bounds.left, y - bounds.top,
                                  image->GetDrawMode() == DRAW_PLAYER_COLOR ? &effects : nullptr);
            }
            x += w + PAD;
            lineHeight = std::max(lineHeight, h);
          }
        }
      }
      x = PAD, y += lineHeight + PAD * 2, lineHeight = 0;
    }
    return y;
  };
  height = std::clamp(layOut(false) + PAD, MIN_HEIGHT, MAX_HEIGHT);
  if (TErrorId err = sheet.Create(WIDTH, static_cast<i16>(height), PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) {
    return Fail("sheet", err, out);
  }
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < WIDTH; ++x) sheet.SetPixel(x, y, Pixel555(92, 128, 64));
  }
  layOut(true);
  if (TErrorId err = SaveBmp(outPath.c_str(), &sheet)) return Fail("writing", err, out);
  return 0;
}

int Shrink(const std::string& dir) {
  TTreeScope tree(dir);
  if (int status = tree.Status(dir)) return status;
  TDrawScope drawing;
  const i32 saved = ShrinkEntities();
  if (saved == 0) return Fail("shrinking", ERR_NOTFOUND, dir);
  std::printf("zimg: %d shrunk images\n", saved);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = ToolCheckArguments(argc, argv, USAGE, {}, EOptionScan::ALL_ARGUMENTS);
  if (status != TOOL_GO_ON) return status;
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "entity" && argc >= 4) return Entity({argv + 2, argv + argc - 1}, argv[argc - 1]);
  if (command == "mmap" && argc == 3) return Mmap(argv[2]);
  if (command == "sheet" && argc == 4) return Sheet(argv[2], argv[3]);
  if (command == "shrink" && argc == 3) return Shrink(argv[2]);
  return Usage();
}

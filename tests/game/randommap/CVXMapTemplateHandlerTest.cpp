/*
 * Checks the random-map template handler from outside: each test builds its input, mostly an XML
 * template and 512-pixel bitmaps painted by a lambda, runs a handler on it and compares what the
 * getters answer. A test either calls Apply, which does the whole job, or takes the steps singly
 * in the order ReadTemplate, SetMapExtent, MakeDistortion where wanted, LoadBitmap, and then
 * ridges, teams or strongholds. The handler holds the random source it is given, so the seed or
 * the scripted draws decide the result. Two tests pin hashes of whole results, which change with
 * any shift in arithmetic or draw order.
 */
#include "game/randommap/CVXMapTemplateHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tests/game/randommap/TemplateFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/game/randommap/ShippedContentFixture.h"

namespace {

using namespace template_fixtures;

// Compares squared distances in whole numbers, so no rounding blurs the edge, and pixels exactly r
// away belong to the disc. A radius of 1 gives a plus of five pixels whose centroid is exactly its
// centre.
bool InDisc(i32 x, i32 y, i32 cx, i32 cy, i32 r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }

// The 32-bit FNV-1a hash, relying on unsigned wrap-around. Passing an earlier result as the last
// argument continues that hash, so several buffers can be folded into one number; the order of the
// calls then matters. Floats and structs are hashed as raw bytes, so equal hashes stand for
// bit-equal results.
u32 HashBytes(const void* data, size_t size, u32 hash = 2166136261u) {
  const auto* bytes = static_cast<const u8*>(data);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Slots beyond the list keep the default of TTemplateRequest. The copy has no bound of its own, so
// the list must not be longer than the teams array.
TTemplateRequest Request(i32 extent, std::initializer_list<i32> teams) {
  TTemplateRequest request;
  request.mapExtent = extent;
  size_t i = 0;
  for (i32 t : teams) request.teams[i++] = t;
  return request;
}

// Files are written below the fixture's folder under the same relative paths that the templates
// and the handler use, such as data/RandomMap/a.bmp. That is why the tests can pass one string to
// both sides.
class TemplateTest : public CurrentFolderTest {
 protected:
  void WriteFile(const std::string& path, const std::string& bytes) { dir.Write(path, bytes); }
  // The side must stay 512 for a picture that is meant to load; a test below passes 256 to get a
  // refusal.
  void WriteBitmap(const std::string& path, const std::function<u32(i32, i32)>& paint, i32 side = 512) {
    WriteFile(path, Bmp24(side, side, paint));
  }
  // One land square with the given player discs (radius 6) and mountain dots.
  static u32 Continent(i32 x, i32 y, const std::vector<TTemplatePoint>& players,
                       const std::vector<TTemplatePoint>& peaks = {}) {
    // The order of the checks is the drawing order: a player disc covers a peak, and both cover
    // land or sea. The first match ends the search.
    for (const TTemplatePoint& p : players) {
      if (InDisc(x, y, p.x, p.y, 6)) return PLAYER;
    }
    for (const TTemplatePoint& p : peaks) {
      if (InDisc(x, y, p.x, p.y, 2)) return MOUNTAIN;
    }
    // Land covers 20 to 491 on both axes, which leaves a sea frame 20 pixels wide on all four
    // sides.
    return x >= 20 && x < 492 && y >= 20 && y < 492 ? LAND : SEA;
  }
};

// A slot of -1 is unused, 0 is a player without a team, and a positive number is a chosen team.
// Each 0 takes the lowest number that no slot has chosen and no earlier 0 has taken: in {0, 0, 2,
// -1, 0} the zeros become 0, 1 and 3, since 2 is in use. Unused slots at the end are cut off, but
// those before a player stay as -1 so that positions still match the slots. No player at all, 16
// and -2 are refused.
TEST(TemplateTeams, PlayersWithoutATeamGetTeamsOfTheirOwn) {
  struct {
    std::vector<i32> slots;
    std::vector<i32> list;
    TErrorId want;
  } const cases[] = {
      {{0, 0, 2, -1, 0, -1, -1, -1}, {0, 1, 2, -1, 3}, nullptr},
      {{1, 1, -1, -1, -1, -1, -1, -1}, {1, 1}, nullptr},
      {{-1, -1, 3, -1, -1, -1, -1, -1}, {-1, -1, 3}, nullptr},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, nullptr},
      {{1, 0, 3, 0, 2, 0, -1, -1}, {1, 0, 3, 4, 2, 5}, nullptr},
      {{-1, -1, -1, -1, -1, -1, -1, -1}, {}, ERR_BADPARAMS},
      {{1, 16, -1, -1, -1, -1, -1, -1}, {}, ERR_BADPARAMS},
      {{1, -2, -1, -1, -1, -1, -1, -1}, {}, ERR_BADPARAMS},
  };
  for (const auto& c : cases) {
    CScriptedRandom random;
    CVXMapTemplateHandler handler(random);
    EXPECT_EQ(handler.BuildTeamList(c.slots.data()), c.want);
    // The list is compared only where success is expected; the refused cases say nothing about
    // what it holds afterwards.
    if (!c.want) {
      EXPECT_EQ(handler.GetTeamList(), c.list);
    }
  }
}

// A readable template with odd values is read, not refused: names match in either case, numbers
// are brought into range, and colour codes with a missing, empty or unknown meaning are passed
// over.
TEST_F(TemplateTest, TemplateElementsAndTheirSafeLimits) {
  WriteFile("data/RandomMap/a.rm.xml",
            "<Random-Map>\n<BITMAP File=\"data/RandomMap/a.bmp\"/>\n"
            "<transform allow-rotate=\"1\" allow-mirror=\"0\"/>\n"
            "<distortion amp=\"7.5\" first-oct=\"-4\" number-octs=\"99\" persist=\"nan\"/>\n"
            "<color-code red=\"1\" green=\"2\" blue=\"3\"/>\n"
            "<color-code meaning=\"\" red=\"1\" green=\"2\" blue=\"3\"/>\n"
            "<color-code meaning=\"lava\" red=\"1\" green=\"2\" blue=\"3\"/>\n"
            "<color-code meaning=\"LAND\" red=\"0\" green=\"200\" blue=\"0\"/>\n"
            "<color-code meaning=\"land\" red=\"0\" green=\"300\" blue=\"0\"/>\n"
            "<color-code meaning=\"sea\" red=\"0\" green=\"0\" blue=\"250\" dummy=\"9\"/>\n"
            "</Random-Map>\n");
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/a.rm.xml"), nullptr);
  EXPECT_EQ(handler.GetBitmapPath(), "data/RandomMap/a.bmp");
  // The four distortion values come out of range in the file: 7.5 is cut to 1, -4 is raised to 0,
  // 99 octaves become 13, and a persistence that is not a number becomes 0.
  EXPECT_EQ(handler.GetAmplitude(), 1.0f);
  EXPECT_EQ(handler.GetFirstOctave(), 0);
  EXPECT_EQ(handler.GetOctaveCount(), 13);
  EXPECT_EQ(handler.GetPersistence(), 0.0f);
  u32 colour = 0;
  ASSERT_TRUE(handler.GetColour(MEANING_LAND, colour));
  // Green 200 is 0xC8, in the middle byte of a red-green-blue number. The later code for land asks
  // for green 300, which does not fit a byte, so the whole code is dropped and the first one
  // stays.
  EXPECT_EQ(colour, 0x00C800u) << "a rejected colour keeps the old one";
  ASSERT_TRUE(handler.GetColour(MEANING_SEA, colour));
  EXPECT_EQ(colour, 0x0000FAu);
  EXPECT_FALSE(handler.GetColour(MEANING_VILLAGE, colour));
  // The codes without a usable meaning must not land in some default entry, which would give a
  // colour to a meaning the template never named.
  EXPECT_FALSE(handler.GetColour(MEANING_PLAYER_STRONGHOLD, colour));
}

// Colourless meanings match nothing: a red pixel is not taken for a player
// stronghold that has no colour, whatever the table's zero holds.
TEST_F(TemplateTest, ColourlessMeaningsMatchNothing) {
  // Sea is black and land is green 254, an even number, so that green 127 lies exactly between
  // them. Green 128 is 128 from sea but 126 from land. The root element is named r here, and the
  // template is still accepted.
  WriteFile("data/RandomMap/b.rm.xml", "<r>" + ColourCode("sea", 0x000000) + ColourCode("land", 0x00FE00) + "</r>");
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/b.rm.xml"), nullptr);
  // Pixels are given in the byte order of a BMP: blue, green, red. The first case is therefore
  // pure red, which is 255 from sea and farther from land.
  struct {
    u8 bgr[3];
    u8 meaning;
  } const cases[] = {
      {{0, 0, 255}, MEANING_SEA},   {{0, 200, 0}, MEANING_LAND}, {{0, 0, 0}, MEANING_SEA},
      {{0, 127, 0}, MEANING_SEA},  // equal distance: the first entry wins
      {{0, 128, 0}, MEANING_LAND},
  };
  // The green byte is converted to int for the message, as gtest would otherwise print it as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(handler.NearestMeaning(c.bgr), c.meaning) << int(c.bgr[1]);
  CVXMapTemplateHandler blank(random);
  const u8 red[3] = {0, 0, 255};
  // With no colour set at all there is nothing to be near to, and the answer falls back to sea.
  EXPECT_EQ(blank.NearestMeaning(red), MEANING_SEA);
}

TEST_F(TemplateTest, DamagedTemplatesAndBitmapsAreRefusedWithWordFileAndLine) {
  // Both files go wrong on their third line: the first ends inside a tag, the second closes the
  // root while the bitmap element is still open. The reported line is where the parser notices the
  // error, not the line of the unclosed element.
  WriteFile("data/RandomMap/broken.rm.xml", "<random-map>\n<bitmap file=\"x\"/>\n<color-code meaning=\"sea\"\n");
  WriteFile("data/RandomMap/tag.rm.xml", "<random-map>\n<bitmap file=\"x\">\n</random-map>\n");
  CScriptedRandom random;
  struct {
    const char* path;
    u32 line;
  } const xml[] = {{"data/RandomMap/broken.rm.xml", 3}, {"data/RandomMap/tag.rm.xml", 3}};
  for (const auto& c : xml) {
    CVXMapTemplateHandler handler(random);
    EXPECT_NE(handler.ReadTemplate(c.path), nullptr) << c.path;
    EXPECT_NE(handler.GetFailure().word, nullptr);
    EXPECT_EQ(handler.GetFailure().file, c.path);
    EXPECT_EQ(handler.GetFailure().line, c.line) << c.path;
  }
  // Paths from a request or a template stay inside the templates folder.
  for (const char* path : {"../data/RandomMap/a.rm.xml", "/etc/passwd", "data/RandomMap/../../x.rm.xml",
                           "data/other/a.rm.xml", "data/RandomMap/", "C:/data/RandomMap/a.rm.xml"}) {
    // The refusal goes by the path alone, as the exact ERR_BADPARAMS shows; climbing out, absolute
    // paths, a drive letter, a sibling folder and the bare folder are covered. The failure still
    // names the path just as it was passed.
    CVXMapTemplateHandler handler(random);
    EXPECT_EQ(handler.ReadTemplate(path), ERR_BADPARAMS) << path;
    EXPECT_EQ(handler.GetFailure().file, path);
  }
  CVXMapTemplateHandler handler(random);
  // A path that is well formed but has no file behind it also gives an error; which one is left
  // open.
  EXPECT_NE(handler.ReadTemplate("data/RandomMap/missing.rm.xml"), nullptr);

  WriteBitmap("data/RandomMap/small.bmp", [](i32, i32) { return LAND; }, 256);
  std::string cut = Bmp24(512, 512, [](i32, i32) { return LAND; });
  // Half of the file is cut away, so the header is whole and promises more pixels than follow.
  cut.resize(cut.size() / 2);
  WriteFile("data/RandomMap/cut.bmp", cut);
  WriteFile("data/RandomMap/text.bmp", "not a bitmap at all, but long enough to fill a header......");
  // In this table a want of nullptr means that some error must come, whichever it is, and not that
  // the call succeeds.
  struct {
    const char* path;
    TErrorId want;
  } const bitmaps[] = {
      {"data/RandomMap/small.bmp", ERR_INVALIDFORMAT},
      {"data/RandomMap/cut.bmp", nullptr},  // the reader's own word
      {"data/RandomMap/text.bmp", nullptr},
      {"data/RandomMap/none.bmp", nullptr},
      {"data/elsewhere/a.bmp", ERR_BADPARAMS},
  };
  for (const auto& c : bitmaps) {
    WriteFile("data/RandomMap/t.rm.xml", TemplateXml(c.path));
    CVXMapTemplateHandler reader(random);
    // Reading the template does not open its bitmap, so even a path outside the folder passes here
    // and is refused in Apply.
    ASSERT_EQ(reader.ReadTemplate("data/RandomMap/t.rm.xml"), nullptr);
    CVXPerlinMap heights(512);
    const TErrorId err = reader.Apply(Request(16384, {1, 2}), heights);
    EXPECT_NE(err, nullptr) << c.path;
    if (c.want) {
      EXPECT_EQ(err, c.want) << c.path;
    }
    // The stored failure must repeat the returned error and name the bitmap, not the template that
    // pointed to it.
    EXPECT_EQ(reader.GetFailure().word, err);
    EXPECT_EQ(reader.GetFailure().file, c.path);
  }
}

// Regions: a marked region becomes land and yields a site at its centroid
// unless that lies within the margin; a ring yields its centre; land masses
// are numbered and weigh 384 pixels between players on large maps.
TEST_F(TemplateTest, SitesRegionsAndIslandPenalty) {
  WriteFile("data/RandomMap/s.rm.xml", TemplateXml("data/RandomMap/s.bmp"));
  // The checks run from the smallest shape to the largest, because the first match decides a
  // pixel. Discs and ring must come before the land they lie on, or the land would cover them.
  WriteBitmap("data/RandomMap/s.bmp", [](i32 x, i32 y) {
    if (InDisc(x, y, 10, 100, 4)) return PLAYER;  // inside the margin: dropped
    // The ring is the disc of radius 20 without the one of radius 14. Its centroid is (300, 300),
    // a pixel of plain land in the hole, so a site need not lie on a pixel of its own region.
    if (InDisc(x, y, 300, 300, 20) && !InDisc(x, y, 300, 300, 14)) return VILLAGE;  // a ring
    if (InDisc(x, y, 100, 100, 5)) return PLAYER;
    if (InDisc(x, y, 400, 100, 5)) return PLAYER;
    if (x < 200 && y < 200) return LAND;                    // island of the first two players
    if (x > 350 && x < 450 && y > 50 && y < 150) return LAND;  // island of the third
    return (x > 250 && x < 350 && y > 250 && y < 350) ? LAND : SEA;
  });
  for (i32 extent : {8192, 16384, 32768}) {
    CScriptedRandom random;
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/s.rm.xml"), nullptr);
    handler.SetMapExtent(extent);
    ASSERT_EQ(handler.LoadBitmap("data/RandomMap/s.bmp"), nullptr);
    // The margin in pixels shrinks as the map grows: 75 at 8192, 37 at 16384 and 18 at 32768. The
    // disc at x 10 lies within it, while the one at (100, 100) is clear of even the widest.
    const i32 margin = 614400 / extent;
    const auto& players = handler.GetSites(MEANING_PLAYER_STRONGHOLD);
    if (margin > 10) {
      ASSERT_EQ(players.size(), 2u) << extent;
      EXPECT_EQ(players[0], (TTemplatePoint{100, 100}));
      EXPECT_EQ(players[1], (TTemplatePoint{400, 100}));
    } else {
      ASSERT_EQ(players.size(), 3u) << extent;
      EXPECT_EQ(players[0], (TTemplatePoint{10, 100}));
    }
    ASSERT_EQ(handler.GetSites(MEANING_VILLAGE).size(), 1u);
    EXPECT_EQ(handler.GetSites(MEANING_VILLAGE)[0], (TTemplatePoint{300, 300}));
    // After loading, the map is indexed as y * 512 + x and holds 0 for sea and a number from 2
    // upwards for each land mass. Marked pixels count as land, so the centre of a player disc
    // carries the number of the island around it.
    const u8* regions = handler.GetMeaningMap();
    EXPECT_EQ(regions[100 * 512 + 100], 2) << "the first land mass";
    EXPECT_EQ(regions[511 * 512 + 511], 0) << "sea stays 0";
    EXPECT_EQ(regions[300 * 512 + 300], 4) << "the ring's square is the third mass";
    // The last two sites are (100, 100) and (400, 100), which stand on different islands 300
    // pixels apart. From extent 16384 on the distance is 684, while at 8192 it stays 300.
    const size_t last = players.size() - 1;
    const double plain = 300.0;
    EXPECT_DOUBLE_EQ(handler.SiteDistance(static_cast<i32>(last - 1), static_cast<i32>(last)),
                     extent >= 16384 ? plain + 384.0 : plain);
  }
}

// The bytes of a BMP of the fixture colours in another pixel format: 8 bits
// with a palette of the six colours (unknown colours become entry 6, black),
// 16 bits 5-5-5 or 32 bits, rows bottom-up or, with topDown, top-down.
std::string BmpOfFormat(i32 side, u16 bits, bool topDown, const std::function<u32(i32, i32)>& paint) {
  // The position in this array is the palette index in the 8-bit format, so the order must match
  // between the palette written below and the lookup for each pixel.
  const u32 colours[] = {SEA, LAND, PLAYER, INDEPENDENT, VILLAGE, MOUNTAIN, 0};
  const u32 entries = bits == 8 ? 7 : 0;
  const u32 bytes = bits / 8u;
  // BMP rows are padded to a multiple of four bytes: five pixels of 16 bits take 10 bytes and are
  // stored in 12. A side of 512 needs no padding in any of the formats used here.
  const u32 row = (static_cast<u32>(side) * bytes + 3) & ~3u;
  // The pixels follow the 14-byte file header, the 40-byte info header and the palette, if there
  // is one. With seven entries of four bytes they start at 82, otherwise at 54.
  const u32 offset = 54 + 4 * entries;
  // The buffer starts out as zeros, so header fields that are not written below stay 0, among them
  // the compression field, where 0 means uncompressed.
  std::string b(offset + row * static_cast<u32>(side), '\0');
  // Writes the low n bytes of v, lowest first, as BMP stores its numbers. A colour 0xRRGGBB thus
  // lands as blue, green, red.
  auto put = [&](u32 at, u32 v, u32 n) {
    for (u32 i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, static_cast<u32>(b.size()), 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, static_cast<u32>(side), 4);
  // A negative height marks rows stored from the top down. The cast keeps its two's complement
  // bits, which is how the signed field is stored.
  put(22, topDown ? static_cast<u32>(-side) : static_cast<u32>(side), 4);
  put(26, 1, 2);
  put(28, bits, 2);
  for (u32 e = 0; e < entries; ++e) put(54 + 4 * e, colours[e], 4);
  for (i32 y = 0; y < side; ++y) {
    // Row 0 of the picture is the first row in a top-down file and the last one in a bottom-up
    // file; only the place in the file differs, not what is painted.
    const u32 base = offset + row * static_cast<u32>(topDown ? y : side - 1 - y);
    for (i32 x = 0; x < side; ++x) {
      const u32 c = paint(x, y);
      u32 value = c;
      if (bits == 8) {
        value = 6;
        // Only the six fixture colours are searched. A colour that is not among them keeps index
        // 6, the black entry.
        for (u32 e = 0; e < 6; ++e) value = colours[e] == c ? e : value;
      } else if (bits == 16) {
        // Keeps the top five bits of each channel: green 200 becomes 25, stored as 25 << 5. The
        // lost low bits mean that a colour read back may differ slightly from the template's, so
        // this format relies on the nearest-colour match.
        value = ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31);
      }
      put(base + bytes * static_cast<u32>(x), value, bytes);
    }
  }
  return b;
}

// A persistence so small that a layer's values lie closer together than
// Normalize can scale leaves infinities and NaNs in it; such a distortion
// shifts nothing (each pixel keeps its own meaning), as a flat one, and never
// reads outside the picture.
TEST_F(TemplateTest, DistortionTooFineToScaleShiftsNothing) {
  WriteBitmap("data/RandomMap/t.bmp", [](i32 x, i32 y) {
    return Continent(x, y, {{120, 130}, {380, 360}}, {{250, 250}});
  });
  // Runs one template up to the loaded bitmap and copies out the meaning map, because the handler
  // that owns it ends with the call. The seed is the same each time, so the distortion text is all
  // that differs between runs.
  const auto meanings = [&](const std::string& distortion, std::vector<u8>& out) {
    WriteFile("data/RandomMap/t.rm.xml", TemplateXml("data/RandomMap/t.bmp", distortion));
    CLcgRandom random;
    random.Seed(5);
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/t.rm.xml"), nullptr);
    handler.SetMapExtent(16384);
    // The distortion has to exist before the bitmap is loaded, since the shift is applied while
    // the pixels are read.
    handler.MakeDistortion();
    ASSERT_EQ(handler.LoadBitmap("data/RandomMap/t.bmp"), nullptr);
    out.assign(handler.GetMeaningMap(), handler.GetMeaningMap() + 512 * 512);
    EXPECT_EQ(handler.GetSites(MEANING_PLAYER_STRONGHOLD).size(), 2u) << distortion;
  };
  std::vector<u8> plain;
  meanings("", plain);
  // Amplitude 0.5 would move pixels visibly if any value of the layer were used, and 0 is the flat
  // case to compare with. The persistence 1e-40 is below the normal range of a float but not zero.
  for (const char* amp : {"0.5", "0"}) {
    std::vector<u8> fine;
    meanings(std::string("<distortion amp=\"") + amp + "\" first-oct=\"0\" number-octs=\"2\" persist=\"1e-40\"/>\n",
             fine);
    // The comparison is made inside EXPECT_TRUE so that a failure prints the amplitude and not the
    // contents of two maps of 262,144 bytes.
    EXPECT_TRUE(fine == plain) << amp;
  }
}

// Every pixel format and row order of the same picture gives the same
// meanings under the same distortion, and the same sites.
TEST_F(TemplateTest, PixelFormatsAndRowOrdersReadAlike) {
  // The land is broken by square sea holes of 40 pixels, for example at (50, 250), where 1 + 6 is
  // divisible by 7. They give the map many edges at which a wrong row order or a misread pixel
  // shows.
  const auto paint = [](i32 x, i32 y) -> u32 {
    if (InDisc(x, y, 150, 140, 7) || InDisc(x, y, 360, 380, 7)) return PLAYER;
    if (InDisc(x, y, 260, 90, 3)) return MOUNTAIN;
    if (InDisc(x, y, 100, 400, 9)) return VILLAGE;
    if (x > 30 && y > 30 && x < 480 && y < 470) return (x / 40 + y / 40) % 7 == 0 ? SEA : LAND;
    return SEA;
  };
  WriteBitmap("data/RandomMap/p24.bmp", paint);
  struct {
    const char* name;
    u16 bits;
    bool topDown;
  } const cases[] = {{"p8.bmp", 8, false}, {"p8t.bmp", 8, true}, {"p16.bmp", 16, false},
                     {"p32t.bmp", 32, true}};
  const auto load = [&](const std::string& bitmap, std::vector<u8>& meanings) {
    WriteFile("data/RandomMap/p.rm.xml",
              TemplateXml("data/RandomMap/" + bitmap,
                          "<distortion amp=\"0.05\" first-oct=\"2\" number-octs=\"4\" persist=\"0.5\"/>\n"));
    CLcgRandom random;
    // The same seed for each format gives the same distortion, so the meanings can be compared
    // byte by byte.
    random.Seed(77);
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/p.rm.xml"), nullptr);
    handler.SetMapExtent(16384);
    handler.MakeDistortion();
    ASSERT_EQ(handler.LoadBitmap("data/RandomMap/" + bitmap), nullptr);
    meanings.assign(handler.GetMeaningMap(), handler.GetMeaningMap() + 512 * 512);
    EXPECT_EQ(handler.GetSites(MEANING_PLAYER_STRONGHOLD).size(), 2u) << bitmap;
    EXPECT_EQ(handler.GetSites(MEANING_MOUNTAIN).size(), 1u) << bitmap;
    EXPECT_EQ(handler.GetSites(MEANING_VILLAGE).size(), 1u) << bitmap;
  };
  std::vector<u8> want;
  load("p24.bmp", want);
  // Comparing the formats with each other would miss a change that hits them all alike; the fixed
  // hash of the 24-bit picture catches that.
  EXPECT_EQ(HashBytes(want.data(), want.size()), 1646543888u);
  for (const auto& c : cases) {
    WriteFile(std::string("data/RandomMap/") + c.name, BmpOfFormat(512, c.bits, c.topDown, paint));
    std::vector<u8> got;
    load(c.name, got);
    EXPECT_TRUE(got == want) << c.name;
  }
}

// One draw decides both transforms: an odd number mirrors, and half of the number, rounded down,
// counts quarter turns. With 511 as the last pixel, the dot at (100, 40) goes to (411, 40) for
// draw 1, to (40, 411) for draw 2 and to (411, 471) for draw 4. Draw 7 mirrors and then makes
// three turns, which gives (471, 411).
TEST_F(TemplateTest, TransformsTurnAndMirrorAndDrawOnlyWhenAllowed) {
  // One mountain dot at (100, 20) with land around it; where does it go?
  const auto paint = [](i32 x, i32 y) { return InDisc(x, y, 100, 40, 1) ? MOUNTAIN : LAND; };
  WriteBitmap("data/RandomMap/t.bmp", paint);
  // The last two rows forbid one of the transforms, and its share of the draw is then ignored: 6
  // asks only for turns and leaves the dot in place, and 5 acts as 4 would.
  struct {
    const char* transform;
    i32 draw;
    TTemplatePoint at;
    u32 draws;
  } const cases[] = {
      {"", 5, {100, 40}, 0},
      {"<transform allow-rotate=\"0\" allow-mirror=\"0\"/>", 7, {100, 40}, 0},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 0, {100, 40}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 1, {411, 40}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 2, {40, 411}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 4, {411, 471}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 6, {471, 100}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"1\"/>", 7, {471, 411}, 1},
      {"<transform allow-rotate=\"0\" allow-mirror=\"1\"/>", 6, {100, 40}, 1},
      {"<transform allow-rotate=\"1\" allow-mirror=\"0\"/>", 5, {411, 471}, 1},
  };
  for (const auto& c : cases) {
    WriteFile("data/RandomMap/t.rm.xml", TemplateXml("data/RandomMap/t.bmp", c.transform));
    CScriptedRandom random({c.draw});
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/t.rm.xml"), nullptr);
    handler.SetMapExtent(16384);
    ASSERT_EQ(handler.LoadBitmap("data/RandomMap/t.bmp"), nullptr);
    ASSERT_EQ(handler.GetSites(MEANING_MOUNTAIN).size(), 1u) << c.transform << c.draw;
    EXPECT_EQ(handler.GetSites(MEANING_MOUNTAIN)[0], c.at) << c.transform << " draw " << c.draw;
    // A number is drawn once if either transform is allowed and not at all otherwise. The count
    // matters because an extra draw would shift what later steps get from the same seed.
    EXPECT_EQ(random.draws, c.draws);
  }
}

TEST_F(TemplateTest, RidgesJoinNearPeaksOfOneLandMass) {
  WriteFile("data/RandomMap/r.rm.xml", TemplateXml("data/RandomMap/r.bmp"));
  WriteBitmap("data/RandomMap/r.bmp", [](i32 x, i32 y) {
    // The first three peaks are 20 and about 22 pixels apart and join. The next gap is 60, too
    // wide. The peak at x 240 stands alone in the sea strip, so its 22 pixels to x 262 do not
    // help: the two are on different land masses.
    for (TTemplatePoint p : {TTemplatePoint{100, 100}, {120, 100}, {140, 110}, {200, 110},  // gap of 60
                             {240, 100}, {262, 100}}) {                                   // across the sea
      if (InDisc(x, y, p.x, p.y, 1)) return MOUNTAIN;
    }
    // The strip from 251 to 299 is land over the full height and is cut off from the land in the
    // west by the sea between 230 and 250.
    if (x > 250 && x < 300) return LAND;
    if (x >= 230 && x <= 250) return SEA;
    return x > 60 && x < 300 && y > 60 && y < 300 ? LAND : SEA;
  });
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/r.rm.xml"), nullptr);
  handler.SetMapExtent(16384);
  ASSERT_EQ(handler.LoadBitmap("data/RandomMap/r.bmp"), nullptr);
  ASSERT_EQ(handler.GetSites(MEANING_MOUNTAIN).size(), 6u);
  handler.BuildRidges();
  // A ridge segment runs from the peak reached last to the next one, so the second starts where
  // the first ends. The coordinates are still bitmap pixels at this point.
  const std::vector<TRidgeSegment> want = {{100, 100, 120, 100}, {120, 100, 140, 110}};
  EXPECT_EQ(handler.GetRidges(), want);
}

TEST_F(TemplateTest, RidgesOfManyPeaksChainAsTheNearestUnvisitedOne) {
  // Some 2,000 one-pixel peaks on two land masses (split by a sea column at
  // 250..259), scattered over a 7-pixel lattice with gaps and equal
  // distances; the chains match a search over the whole list.
  auto peak = [](i32 x, i32 y) {
    if (x < 40 || x > 470 || y < 40 || y > 470 || x % 7 != 0 || y % 7 != 0) return false;
    // A fixed mix of the coordinates with unsigned wrap-around drops about a fifth of the lattice
    // points, and the sum rule drops whole diagonals. The scatter looks irregular but is the same
    // on each run.
    const u32 h = static_cast<u32>(x) * 73856093u ^ static_cast<u32>(y) * 19349663u;
    return h % 5 != 0 && (x / 7 + y / 7) % 11 != 0;
  };
  WriteFile("data/RandomMap/m.rm.xml", TemplateXml("data/RandomMap/m.bmp"));
  WriteBitmap("data/RandomMap/m.bmp", [&](i32 x, i32 y) {
    // The sea is tested before the peaks, so lattice points in the columns 252 and 259 vanish and
    // nothing bridges the two masses.
    if (x >= 250 && x < 260) return SEA;
    if (x < 20 || x > 490 || y < 20 || y > 490) return SEA;
    return peak(x, y) ? MOUNTAIN : LAND;
  });
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/m.rm.xml"), nullptr);
  handler.SetMapExtent(16384);
  ASSERT_EQ(handler.LoadBitmap("data/RandomMap/m.bmp"), nullptr);
  const std::vector<TTemplatePoint>& peaks = handler.GetSites(MEANING_MOUNTAIN);
  // Makes sure the pattern really yields a long list; with few peaks the comparison would prove
  // little.
  ASSERT_GT(peaks.size(), 2000u);
  handler.BuildRidges();
  // The expected chains are built by the plain method: start at the first unvisited peak in site
  // order and keep stepping to the nearest unvisited peak on the same side until none is near
  // enough.
  std::vector<TRidgeSegment> want;
  std::vector<bool> visited(peaks.size(), false);
  auto west = [](const TTemplatePoint& p) { return p.x < 250; };
  for (size_t start = 0; start < peaks.size(); ++start) {
    if (visited[start]) continue;
    visited[start] = true;
    for (size_t at = start;;) {
      // An index equal to the size means that no candidate has been found yet; the distance is
      // only meaningful once an index is set.
      size_t next = peaks.size();
      float nearest = 0.0f;
      for (size_t k = 0; k < peaks.size(); ++k) {
        if (visited[k] || west(peaks[k]) != west(peaks[at])) continue;
        const float dx = static_cast<float>(peaks[k].x - peaks[at].x), dy = static_cast<float>(peaks[k].y - peaks[at].y);
        const float d = std::sqrt(dx * dx + dy * dy);
        // The strict comparison leaves a tie with the peak earlier in the list. On a lattice ties
        // are common, for instance two neighbours 7 pixels away, and another rule would send the
        // chain elsewhere.
        if (next == peaks.size() || d < nearest) next = k, nearest = d;
      }
      // The step must be shorter than 32 pixels; exactly 32 ends the chain. A peak with no such
      // neighbour stays visited without giving a segment.
      if (next == peaks.size() || !(nearest < 32.0f)) break;
      want.push_back({peaks[at].x, peaks[at].y, peaks[next].x, peaks[next].y});
      visited[next] = true;
      at = next;
    }
  }
  // The vectors must agree in order as well as in content, so the handler has to start its chains
  // from the same peaks and walk them in the same direction.
  EXPECT_EQ(handler.GetRidges(), want);
}

TEST_F(TemplateTest, AssignmentDangerEdgeCases) {
  // At 16384 D is 109 pixels.
  const std::vector<TTemplatePoint> points = {{100, 200}, {209, 200}, {100, 300}, {210, 300}, {400, 200}};
  WriteFile("data/RandomMap/d.rm.xml", TemplateXml("data/RandomMap/d.bmp"));
  WriteBitmap("data/RandomMap/d.bmp", [&](i32 x, i32 y) {
    // Each site is a single pixel, so its centroid is that pixel and the distances below are
    // exact.
    for (const TTemplatePoint& p : points) {
      if (x == p.x && y == p.y) return PLAYER;
    }
    return LAND;
  });
  CLcgRandom random;
  random.Seed(11);
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/d.rm.xml"), nullptr);
  handler.SetMapExtent(16384);
  ASSERT_EQ(handler.LoadBitmap("data/RandomMap/d.bmp"), nullptr);
  const auto& sites = handler.GetSites(MEANING_PLAYER_STRONGHOLD);
  ASSERT_EQ(sites.size(), 5u);
  // Sites are numbered in the order the handler found them, not in that of the points above, so
  // the tests look the number up by position. A point that is not a site would give the size of
  // the list.
  auto index = [&](TTemplatePoint p) {
    return static_cast<i32>(std::find(sites.begin(), sites.end(), p) - sites.begin());
  };
  // EvaluateDanger takes one site number for each entry of the team list, so the list has to be
  // built first and again for each new set of players.
  const i32 enemies[8] = {1, 2, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(handler.BuildTeamList(enemies), nullptr);
  // For two enemies with no allies the danger is 64 divided by their distance, so it falls as they
  // move apart: about 0.58 at 110 pixels and 0.21 at 300. A distance of 109 is refused, which
  // shows that D itself is not enough.
  struct {
    TTemplatePoint a, b;
    float danger;  // < 0: invalid
    i32 blamed;
  } const pairs[] = {
      {{100, 200}, {209, 200}, -1, -1},  // exactly D apart: invalid, nobody blamed
      {{100, 300}, {210, 300}, 64.0f / 110.0f, 0},
      {{100, 200}, {400, 200}, 64.0f / 300.0f, 0},
  };
  for (const auto& p : pairs) {
    const auto [danger, blamed] = handler.EvaluateDanger({index(p.a), index(p.b)});
    if (p.danger < 0) {
      // An invalid placing answers with a fixed huge value in place of an error, so it loses
      // against any valid one.
      EXPECT_EQ(danger, 1e12f) << p.a.x << "-" << p.b.x;
    } else {
      EXPECT_FLOAT_EQ(danger, p.danger) << p.a.x << "-" << p.b.x;
    }
    EXPECT_EQ(blamed, p.blamed) << p.a.x << "-" << p.b.x;
  }
  // Two allies against one enemy: the nearest ally closer than 2D doubles.
  const i32 teams[8] = {1, 1, 2, -1, -1, -1, -1, -1};
  ASSERT_EQ(handler.BuildTeamList(teams), nullptr);
  // The allies are about 148.7 pixels apart, and the enemy is 214.7 from the nearer of them. As
  // 148.7 is less than twice 109, the doubling applies, and the expected danger comes to about 47.
  const auto [danger, worst] = handler.EvaluateDanger({index({100, 200}), index({210, 300}), index({400, 200})});
  const float ally = std::sqrt(110.0f * 110.0f + 100.0f * 100.0f);
  EXPECT_EQ(worst, 1) << "the player nearest the enemy";
  const float enemy = std::sqrt(190.0f * 190.0f + 100.0f * 100.0f);
  const float closest = std::min(ally, enemy);
  const float expected = std::sqrt(ally / enemy) * (512.0f / enemy) * (512.0f / ally) * (512.0f / closest) * 2.0f;
  // The tolerance grows with the value, as the order of the float operations may change the last
  // digits.
  EXPECT_NEAR(danger, expected, expected * 1e-5f);
  // A lone player fears nothing; allies without enemies neither.
  const i32 lone[8] = {3, -1, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(handler.BuildTeamList(lone), nullptr);
  // With nobody to fear the danger is 0, and the blame falls on player 0, not on -1 as for an
  // invalid placing.
  EXPECT_EQ(handler.EvaluateDanger({index({100, 200})}), (std::pair<float, i32>{0.0f, 0}));
  const i32 allies[8] = {2, 2, -1, -1, -1, -1, -1, -1};
  ASSERT_EQ(handler.BuildTeamList(allies), nullptr);
  EXPECT_EQ(handler.EvaluateDanger({index({100, 200}), index({400, 200})}).first, 0.0f);
  // Every player on a team of its own: the search spreads them apart, taking
  // the three sites whose nearest pair is farthest apart.
  const i32 three[8] = {0, 0, 0, -1, -1, -1, -1, -1};
  ASSERT_EQ(handler.BuildTeamList(three), nullptr);
  // The zeros made three separate teams, so each player is an enemy of the others. The best triple
  // has its nearest pair 148.7 pixels apart; the closest rival, (209, 200), (100, 300) and (400,
  // 200), reaches only 147.9.
  ASSERT_EQ(handler.AssignStrongholds(), nullptr);
  std::vector<i32> chosen = handler.GetAssignment();
  // Which player gets which site is left open, so both lists are sorted and only the set of sites
  // is compared.
  std::sort(chosen.begin(), chosen.end());
  std::vector<i32> want = {index({100, 200}), index({210, 300}), index({400, 200})};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(chosen, want);
}

// The final check measures plain distances: strongholds on two islands pass
// the search with the 384-pixel penalty but not when they stand closer than D.
TEST_F(TemplateTest, IslandsCloserThanDFailTheFinalCheck) {
  WriteFile("data/RandomMap/i.rm.xml", TemplateXml("data/RandomMap/i.bmp"));
  WriteBitmap("data/RandomMap/i.bmp", [](i32 x, i32 y) {
    // The strongholds are 60 pixels apart with a strip of sea between them, so each stands on its
    // own half of the land.
    if (InDisc(x, y, 200, 200, 3) || InDisc(x, y, 260, 200, 3)) return PLAYER;
    if (x > 225 && x < 235) return SEA;
    return x > 100 && x < 400 && y > 100 && y < 400 ? LAND : SEA;
  });
  // At 16384 the penalty lifts the distance to 444, well above the 109 of D, so it takes the final
  // check to refuse it. At 8192 there is no penalty, and D is about 218 pixels. Both end in the
  // same error.
  for (i32 extent : {16384, 8192}) {
    CLcgRandom random;
    random.Seed(3);
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/i.rm.xml"), nullptr);
    handler.SetMapExtent(extent);
    ASSERT_EQ(handler.LoadBitmap("data/RandomMap/i.bmp"), nullptr);
    const i32 slots[8] = {1, 2, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(handler.BuildTeamList(slots), nullptr);
    EXPECT_EQ(handler.AssignStrongholds(), ERR_WHATAMESS) << extent;
  }
}

TEST_F(TemplateTest, EightPlayersNeedEightSites) {
  // Seven sites on a ring around the centre, far apart.
  const TTemplatePoint seven[] = {{256, 80}, {400, 150}, {430, 300}, {330, 430}, {180, 430}, {80, 300}, {110, 150}};
  WriteFile("data/RandomMap/e.rm.xml", TemplateXml("data/RandomMap/e.bmp"));
  WriteBitmap("data/RandomMap/e.bmp", [&](i32 x, i32 y) {
    for (const TTemplatePoint& p : seven) {
      if (InDisc(x, y, p.x, p.y, 4)) return PLAYER;
    }
    return LAND;
  });
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/e.rm.xml"), nullptr);
  CVXPerlinMap heights(512);
  // The team list has eight entries and the picture seven sites. The failure names the bitmap, as
  // the picture is what lacks the room.
  EXPECT_EQ(handler.Apply(Request(16384, {1, 2, 1, 2, 1, 2, 1, 2}), heights), ERR_INVALIDFORMAT);
  EXPECT_EQ(handler.GetFailure().file, "data/RandomMap/e.bmp");
  // Empty slots count too: seven players with an unused slot among them.
  EXPECT_EQ(handler.Apply(Request(16384, {1, 2, 1, -1, 2, 1, 2, 1}), heights), ERR_INVALIDFORMAT);
  // Seven players fit.
  CVXMapTemplateHandler seven7(random);
  ASSERT_EQ(seven7.ReadTemplate("data/RandomMap/e.rm.xml"), nullptr);
  ASSERT_EQ(seven7.Apply(Request(16384, {1, 2, 1, 2, 1, 2, 1}), heights), nullptr);
  std::vector<i32> sorted = seven7.GetAssignment();
  std::sort(sorted.begin(), sorted.end());
  // With as many players as sites, each site must be given out exactly once; the order is not
  // fixed.
  EXPECT_EQ(sorted, (std::vector<i32>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(TemplateTest, ScaleToMapBySide) {
  WriteFile("data/RandomMap/m.rm.xml", TemplateXml("data/RandomMap/m.bmp"));
  WriteBitmap("data/RandomMap/m.bmp", [](i32 x, i32 y) {
    if (InDisc(x, y, 100, 100, 4) || InDisc(x, y, 400, 400, 4)) return PLAYER;
    if (InDisc(x, y, 200, 300, 1)) return MOUNTAIN;
    if (InDisc(x, y, 220, 300, 1)) return MOUNTAIN;
    // The single sea pixel at the corner (64, 64) is there for the check of the averaged height at
    // side 256.
    return x >= 64 && y >= 64 && x < 448 && y < 448 && !(x == 64 && y == 64) ? LAND : SEA;
  });
  // In the accepted rows 32 times the side equals the extent. A height map with a side of 128 is
  // refused as a bad parameter, whatever the template holds.
  struct {
    i32 extent;
    u32 side;
    TErrorId want;
  } const cases[] = {{8192, 256, nullptr}, {16384, 512, nullptr}, {32768, 1024, nullptr}, {16384, 128, ERR_BADPARAMS}};
  for (const auto& c : cases) {
    CLcgRandom random;
    random.Seed(5);
    CVXMapTemplateHandler handler(random);
    ASSERT_EQ(handler.ReadTemplate("data/RandomMap/m.rm.xml"), nullptr);
    CVXPerlinMap heights(c.side);
    ASSERT_EQ(handler.Apply(Request(c.extent, {1, 2}), heights), c.want) << c.side;
    if (c.want) continue;
    // After Apply, sites and ridges are in world units: one bitmap pixel is 16, 32 or 64 of them
    // for the sides 256, 512 and 1024. The site at pixel 100 is thus at 1600 on the smallest map.
    const i32 k = static_cast<i32>(c.side) * 32 / 512;
    const auto& players = handler.GetSites(MEANING_PLAYER_STRONGHOLD);
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0], (TTemplatePoint{100 * k, 100 * k}));
    ASSERT_EQ(handler.GetRidges().size(), 1u);
    EXPECT_EQ(handler.GetRidges()[0], (TRidgeSegment{200 * k, 300 * k, 220 * k, 300 * k}));
    const float* v = heights.GetValues();
    // Each bound starts at the opposite end, so that the scan has to find a real 0 and a real 1 in
    // the heights.
    float low = 1.0f, high = 0.0f;
    for (u32 i = 0; i < c.side * c.side; ++i) {
      low = std::min(low, v[i]);
      high = std::max(high, v[i]);
    }
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 1.0f);
    const u32 at = c.side / 2;
    EXPECT_EQ(*heights.At(at, at), 1.0f);
    EXPECT_EQ(*heights.At(2, 2), 0.0f);
    if (c.side == 256) {
      // At side 256 each height covers two by two pixels. Cell (32, 32) covers the pixels 64 and
      // 65 on both axes, of which only (64, 64) is sea, so three of its four pixels count 1.
      EXPECT_EQ(*heights.At(32, 32), 0.75f) << "the mean of a block with one sea pixel";
    }
  }
}

// A folder's bitmaps are tried in an order that depends on the seed alone,
// never on the order in which the directory lists them; a flat distortion
// (no octaves) moves nothing.
TEST_F(TemplateTest, FolderCandidatesAreMachineIndependentAndResultsPinned) {
  // The folder is removed and filled again in the order of the names, so that the file system may
  // list it differently the second time.
  const auto write = [&](const std::vector<std::string>& names) {
    std::filesystem::remove_all(dir / "data/RandomMap/lakes");
    for (const std::string& name : names) {
      // Each picture has its strongholds moved by 0, 30 or 60 pixels, so the sites, and with them
      // the hash, tell which of the files was chosen.
      const i32 shift = name[0] == 'a' ? 0 : (name[0] == 'b' ? 30 : 60);
      WriteBitmap("data/RandomMap/lakes/" + name, [shift](i32 x, i32 y) {
        if (InDisc(x, y, 120 + shift, 120, 5) || InDisc(x, y, 390, 390 - shift, 5)) return PLAYER;
        if (InDisc(x, y, 256, 256, 60)) return SEA;
        return x > 40 && y > 40 && x < 472 && y < 472 ? LAND : SEA;
      });
    }
    WriteFile("data/RandomMap/lakes/readme.txt", "not a bitmap");
    // A folder whose name ends like a bitmap's: the handler has to look at what an entry is and
    // not just at its name.
    WriteFile("data/RandomMap/lakes/sub.bmp/x", "a folder, not a bitmap");
  };
  WriteFile("data/RandomMap/lakes.rm.xml",
            TemplateXml("data/RandomMap/lakes/",
                        "<transform allow-rotate=\"1\" allow-mirror=\"1\"/>\n"
                        "<distortion amp=\"0.05\" first-oct=\"2\" number-octs=\"4\" persist=\"0.5\"/>\n"));
  // The random source is created and seeded anew for each run, so only the state of the folder can
  // make two runs differ. The hash takes in the heights, the sites and the assignment.
  const auto run = [&]() {
    CLcgRandom random;
    random.Seed(2024);
    CVXMapTemplateHandler handler(random);
    EXPECT_EQ(handler.ReadTemplate("data/RandomMap/lakes.rm.xml"), nullptr);
    CVXPerlinMap heights(512);
    EXPECT_EQ(handler.Apply(Request(16384, {1, 2}), heights), nullptr);
    u32 hash = HashBytes(heights.GetValues(), 512u * 512u * sizeof(float));
    for (const TTemplatePoint& p : handler.GetSites(MEANING_PLAYER_STRONGHOLD)) hash = HashBytes(&p, sizeof p, hash);
    hash = HashBytes(handler.GetAssignment().data(), handler.GetAssignment().size() * sizeof(i32), hash);
    return hash;
  };
  write({"a.bmp", "b.BMP", "c.bmp"});
  const u32 first = run();
  write({"c.bmp", "b.BMP", "a.bmp"});
  EXPECT_EQ(run(), first);
  // Equality of the two runs shows that the listing order plays no part; the fixed number also
  // ties the result down across machines and later changes.
  EXPECT_EQ(first, 1560931775u);

  // No octaves: the picture is read unmoved.
  WriteFile("data/RandomMap/flat.rm.xml",
            TemplateXml("data/RandomMap/lakes/a.bmp", "<distortion amp=\"0.5\" first-oct=\"2\" number-octs=\"0\"/>\n"));
  CScriptedRandom random;
  CVXMapTemplateHandler handler(random);
  ASSERT_EQ(handler.ReadTemplate("data/RandomMap/flat.rm.xml"), nullptr);
  CVXPerlinMap heights(512);
  ASSERT_EQ(handler.Apply(Request(16384, {1, 2}), heights), nullptr);
  EXPECT_EQ(*heights.At(256, 256), 0.0f);
  // Land begins at x 41, so the heights at 41 and 40 differ. A shift of even one pixel would break
  // one of the two checks.
  EXPECT_EQ(*heights.At(41, 41), 1.0f);
  EXPECT_EQ(*heights.At(40, 41), 0.0f);
  EXPECT_EQ(handler.GetSites(MEANING_PLAYER_STRONGHOLD)[0], (TTemplatePoint{120 * 32, 120 * 32}));

  WriteFile("data/RandomMap/gone.rm.xml", TemplateXml("data/RandomMap/gone/"));
  CVXMapTemplateHandler missing(random);
  ASSERT_EQ(missing.ReadTemplate("data/RandomMap/gone.rm.xml"), nullptr);
  // A missing folder is noticed only when the template is applied, and the failure keeps the
  // folder's path with its final slash.
  EXPECT_EQ(missing.Apply(Request(16384, {1, 2}), heights), ERR_PATHNOTFOUND);
  EXPECT_EQ(missing.GetFailure().file, "data/RandomMap/gone/");
}

// A reset handler answers as a new one: nothing of the template read before
// (colours, transform, distortion, bitmap) nor of what it found stays.
TEST_F(TemplateTest, ResetHandlerAppliesAsANewOne) {
  // The first picture is made to leave as much behind as possible: a third player site and a peak,
  // besides the transform and distortion of its template.
  WriteBitmap("data/RandomMap/one.bmp", [](i32 x, i32 y) {
    if (InDisc(x, y, 100, 100, 6) || InDisc(x, y, 400, 400, 6) || InDisc(x, y, 100, 400, 6)) return PLAYER;
    if (InDisc(x, y, 250, 250, 2)) return MOUNTAIN;
    return x > 30 && y > 30 && x < 480 && y < 480 ? LAND : SEA;
  });
  WriteBitmap("data/RandomMap/two.bmp", [](i32 x, i32 y) {
    if (InDisc(x, y, 150, 120, 6) || InDisc(x, y, 380, 360, 6)) return PLAYER;
    return x > 60 && y > 40 && x < 470 && y < 450 ? LAND : SEA;
  });
  WriteFile("data/RandomMap/one.rm.xml",
            TemplateXml("data/RandomMap/one.bmp",
                        "<transform allow-rotate=\"1\" allow-mirror=\"1\"/>\n"
                        "<distortion amp=\"0.05\" first-oct=\"2\" number-octs=\"4\" persist=\"0.5\"/>\n"));
  // Only two colours and no distortion or transform: what the first template
  // set must not carry over.
  WriteFile("data/RandomMap/two.rm.xml", "<random-map><bitmap file=\"data/RandomMap/two.bmp\"/>" +
                                             ColourCode("land", LAND) + ColourCode("player-stronghold", PLAYER) +
                                             "</random-map>");
  // Reads and applies one template and folds all the results into one hash: heights, meaning map,
  // the sites of each meaning, assignment and ridges. The error is returned beside it, so
  // comparing two pairs compares everything at once.
  const auto apply = [](CVXMapTemplateHandler& handler, CLcgRandom& random, const char* path, i32 extent,
                        std::initializer_list<i32> teams) {
    // Seeding here, and not where the source is made, gives each application the same draws even
    // when the source has been used before.
    random.Seed(5);
    EXPECT_EQ(handler.ReadTemplate(path), nullptr);
    CVXPerlinMap heights(256);
    const TErrorId err = handler.Apply(Request(extent, teams), heights);
    u32 hash = HashBytes(heights.GetValues(), 256u * 256u * sizeof(float));
    hash = HashBytes(handler.GetMeaningMap(), 512u * 512u, hash);
    for (i32 m = 0; m < MEANING_COUNT; ++m) {
      for (const TTemplatePoint& p : handler.GetSites(static_cast<TTemplateMeaning>(m))) hash = HashBytes(&p, sizeof p, hash);
    }
    hash = HashBytes(handler.GetAssignment().data(), handler.GetAssignment().size() * sizeof(i32), hash);
    hash = HashBytes(handler.GetRidges().data(), handler.GetRidges().size() * sizeof(TRidgeSegment), hash);
    return std::pair{err, hash};
  };
  CLcgRandom freshRandom;
  CVXMapTemplateHandler fresh(freshRandom);
  // The answer of a handler that has read nothing else is the measure for both reused runs below.
  const auto want = apply(fresh, freshRandom, "data/RandomMap/two.rm.xml", 8192, {0, 0});
  ASSERT_EQ(want.first, nullptr);

  CLcgRandom random;
  CVXMapTemplateHandler reused(random);
  ASSERT_EQ(apply(reused, random, "data/RandomMap/one.rm.xml", 16384, {1, 2, 1}).first, nullptr);
  // Confirms that the first template really left something to forget; without it the comparison
  // after Reset could pass for no reason.
  ASSERT_EQ(reused.GetSites(MEANING_MOUNTAIN).size(), 1u);
  reused.Reset();
  u32 colour = 0;
  for (i32 m = 0; m < MEANING_COUNT; ++m) EXPECT_FALSE(reused.GetColour(static_cast<TTemplateMeaning>(m), colour));
  EXPECT_EQ(reused.GetAmplitude(), 0.0f);
  EXPECT_EQ(reused.GetBitmapPath(), "");
  // The second template names no colour for sea. A sea colour kept from the first one would change
  // how those pixels are read, and a kept transform or distortion would move them, so either would
  // show in the hash.
  EXPECT_EQ(apply(reused, random, "data/RandomMap/two.rm.xml", 8192, {0, 0}), want);

  // A failed application is forgotten too.
  reused.Reset();
  // Leaves a recorded failure behind, which the next Reset has to clear along with the rest.
  EXPECT_EQ(reused.ReadTemplate("../outside.rm.xml"), ERR_BADPARAMS);
  reused.Reset();
  EXPECT_EQ(reused.GetFailure().word, nullptr);
  EXPECT_EQ(apply(reused, random, "data/RandomMap/two.rm.xml", 8192, {0, 0}), want);
}

// The shipped templates (drawn by the build) fit every size for the players
// they are meant for, on every seed tried, and give each player a site far
// enough from every other.
using ShippedTemplateTest = ShippedRandomMapTest;

// The requests cover each extent with its matching side, full and partly filled tables, players
// without teams and an unused slot in the middle. Each combination of template, request and seed
// gets a handler of its own.
TEST_F(ShippedTemplateTest, EveryTemplateFitsItsPlayers) {
  struct {
    i32 extent;
    u32 side;
    std::vector<i32> teams;
  } const requests[] = {
      {8192, 256, {1, 2}},
      {8192, 256, {0, 0, 0, 0}},
      {16384, 512, {1, 2, 1, 2, 1, 2, 1, 2}},
      {16384, 512, {0, 0, 2, -1, 0}},
      {32768, 1024, {1, 1, 2, 2, 3, 3, 4, 4}},
  };
  for (const char* path : {"data/RandomMap/continent.rm.xml", "data/RandomMap/lakes.rm.xml",
                           "data/RandomMap/islands.rm.xml"}) {
    for (const auto& r : requests) {
      for (u32 seed : {1u, 2u}) {
        CLcgRandom random;
        random.Seed(seed);
        CVXMapTemplateHandler handler(random);
        ASSERT_EQ(handler.ReadTemplate(path), nullptr) << path;
        TTemplateRequest request;
        request.mapExtent = r.extent;
        // Only the given slots are overwritten; the rest keep the request's defaults.
        std::copy(r.teams.begin(), r.teams.end(), request.teams);
        CVXPerlinMap heights(r.side);
        ASSERT_EQ(handler.Apply(request, heights), nullptr)
            << path << " at " << r.extent << " for " << r.teams.size() << " seed " << seed << ": "
            << handler.GetFailure().file;
        const auto& sites = handler.GetSites(MEANING_PLAYER_STRONGHOLD);
        const i32 d = 3500;  // D in world units
        for (size_t i = 0; i < handler.GetAssignment().size(); ++i) {
          for (size_t j = i + 1; j < handler.GetAssignment().size(); ++j) {
            // A negative entry belongs to an unused slot and has no site, so it must be passed
            // over before it is used as an index.
            if (handler.GetAssignment()[i] < 0 || handler.GetAssignment()[j] < 0) continue;
            const TTemplatePoint a = sites[static_cast<size_t>(handler.GetAssignment()[i])];
            const TTemplatePoint b = sites[static_cast<size_t>(handler.GetAssignment()[j])];
            // The sites are in world units here. The limit allows two bitmap pixels less than D
            // for positions rounded to whole pixels: 3468 at extent 8192, 3436 at 16384 and 3372
            // at 32768. Allies have to keep this distance as well as enemies.
            EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), d - 2 * r.extent / 512) << path;
          }
        }
      }
    }
  }
}

}  // namespace

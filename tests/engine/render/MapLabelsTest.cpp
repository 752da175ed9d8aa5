// Reading the map labels file (its layout, any case, bad values, garbage,
// limits) and drawing the labels over a picture: placed from the map's
// scale, kept inside the picture, shadowed, skipped and translated.

#include "engine/render/MapLabels.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"

namespace {

TErrorId ReadLabels(std::string text, TMapLabelList& labels) {
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  return LoadMapLabels(file, labels);
}

TEST(MapLabelsLoad, ReadsTheWrittenLayoutAndAnyLabelElement) {
  TMapLabelList labels;
  // The layout the editor writes: CR LF, tabs, one attribute a line.
  ASSERT_EQ(ReadLabels("\t<root>\r\n\t\t<label\r\n\t\t\ttext=\"Old &amp; Mill\"\r\n\t\t\tx=\"1200\"\r\n"
                       "\t\t\ty=\"-900\"/>\r\n\t</root>\r\n",
                       labels),
            nullptr);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "Old & Mill");
  EXPECT_EQ(labels[0].x, 1200);
  EXPECT_EQ(labels[0].y, -900);

  // Any case, any depth; other elements ignored; missing or unreadable
  // numbers give -1, a missing text the empty text.
  ASSERT_EQ(ReadLabels("<Maps><LABEL TEXT=\"North\" X=\"7\"><label y=\"12\"/></LABEL><other text=\"no\" x=\"1\"/>"
                       "<Label text=\"Far\" x=\"99999999999\" y=\"3a\"/></Maps>",
                       labels),
            nullptr);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].text, "North");
  EXPECT_EQ(labels[0].x, 7);
  EXPECT_EQ(labels[0].y, -1);
  EXPECT_EQ(labels[1].text, "");
  EXPECT_EQ(labels[1].x, -1);
  EXPECT_EQ(labels[1].y, 12);
  EXPECT_EQ(labels[2].x, -1) << "a number beyond 32 bits is no number";
  EXPECT_EQ(labels[2].y, -1);

  // The root alone: no labels.
  ASSERT_EQ(ReadLabels("\t<root>\r\n\t</root>\r\n", labels), nullptr);
  EXPECT_TRUE(labels.empty());
}

TEST(MapLabelsSave, WritesOneAttributeALineAndReadsBackTheSame) {
  const struct {
    TMapLabelList labels;
    const char* text;
  } cases[] = {
      // An empty list: the root lines only.
      {{}, "\t<root>\r\n\t</root>\r\n"},
      {{{0, 0, "Corner"}},
       "\t<root>\r\n\t\t<label\r\n\t\t\ttext=\"Corner\"\r\n\t\t\tx=\"0\"\r\n\t\t\ty=\"0\"/>\r\n\t</root>\r\n"},
      // Escaped text, missing coordinates and two labels in order.
      {{{-1, -1, "Old & <Mill> \"ford\"\nnorth"}, {-2147483647 - 1, 2147483647, ""}},
       "\t<root>\r\n\t\t<label\r\n\t\t\ttext=\"Old \\a \\lMill\\g \\'ford\\'\\nnorth\"\r\n\t\t\tx=\"-1\"\r\n"
       "\t\t\ty=\"-1\"/>\r\n\t\t<label\r\n\t\t\ttext=\"\"\r\n\t\t\tx=\"-2147483648\"\r\n\t\t\ty=\"2147483647\"/>\r\n"
       "\t</root>\r\n"},
  };
  for (const auto& c : cases) {
    const std::string written = FormatMapLabels(c.labels);
    EXPECT_EQ(written, c.text);
    TMapLabelList read;
    ASSERT_EQ(ReadLabels(written, read), nullptr) << written;
    ASSERT_EQ(read.size(), c.labels.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].text, c.labels[i].text);
      EXPECT_EQ(read[i].x, c.labels[i].x);
      EXPECT_EQ(read[i].y, c.labels[i].y);
    }
    EXPECT_EQ(FormatMapLabels(read), written);
  }
  // A tab cannot stand in an attribute: it reads as the blank a write of it
  // reads back as.
  TMapLabelList read;
  ASSERT_EQ(ReadLabels("<label text=\"a&#9;b\"/>", read), nullptr);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].text, "a b");
}

TEST(MapLabelsLoad, BadFilesKeepWhatWasReadAndLimits) {
  TMapLabelList labels{{1, 2, "stale"}};
  EXPECT_NE(LoadMapLabels((BinaryDir() + "/no such folder/labels.xml").c_str(), labels), nullptr);
  EXPECT_TRUE(labels.empty()) << "a missing file leaves no labels";

  // Garbage after a label: the reader's error, the label read before it stays.
  EXPECT_NE(ReadLabels("<root><label text=\"A\" x=\"1\" y=\"2\"/><label text=\"B", labels), nullptr);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "A");
  EXPECT_NE(ReadLabels("\x01\x02 not xml", labels), nullptr);
  EXPECT_TRUE(labels.empty());

  // An overlong text is cut on a character boundary ("é" is two bytes).
  std::string longText = "a";
  for (i32 i = 0; i < 300; ++i) longText += "\xC3\xA9";
  ASSERT_EQ(ReadLabels("<root><label text=\"" + longText + "\"/></root>", labels), nullptr);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, longText.substr(0, 255));
  EXPECT_LE(labels[0].text.size(), MAP_LABEL_TEXT_LIMIT);

  // Beyond the count limit the labels are dropped.
  std::string many = "<root>";
  for (size_t i = 0; i < MAP_LABEL_COUNT_LIMIT + 10; ++i) many += "<label text=\"x\"/>";
  ASSERT_EQ(ReadLabels(many + "</root>", labels), nullptr);
  EXPECT_EQ(labels.size(), MAP_LABEL_COUNT_LIMIT);
}

// A 200 x 100 picture of an 8192 map; the box font draws "abc" 24 pixels
// wide (its boxes reach 22) and 10 high, lines 12 high (13 with the gap).
class MapLabelsDraw : public ::testing::Test {
 public:
  static constexpr i32 W = 200, H = 100;
  static constexpr u32 BACKGROUND = 0x1234;
  static constexpr TRect MAP{0, 0, 8191, 8191};

  void SetUp() override {
    picture = render_test::MakeBitmap(W, H, PIXEL_555);
    for (i32 y = 0; y < H; ++y) {
      for (i32 x = 0; x < W; ++x) picture->SetPixel(x, y, BACKGROUND);
    }
  }
  // The bounding box of the pixels of one value; empty when none.
  TRect BoxOf(u32 value) const {
    TRect box{W, H, -1, -1};
    for (i32 y = 0; y < H; ++y) {
      for (i32 x = 0; x < W; ++x) {
        if (picture->GetPixel(x, y) != value) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
    return box;
  }
  std::unique_ptr<CBitmap> picture;
  render_test::CFixedFont font;
};

TEST_F(MapLabelsDraw, PlacesTextsByTheMapScaleInsideThePicture) {
  struct Case {
    const char* name;
    TMapLabel label;
    i32 left, top;  // of the white text, which a narrow picture cuts
  };
  const std::string wide(30, 'w');  // 240 pixels: wider than the picture
  const Case cases[] = {
      {"centre", {4096, 4096, "abc"}, 100 - 12, 50 - 6},
      {"top-left corner", {0, 0, "abc"}, 0, 0},
      {"bottom-right corner", {8191, 8191, "abc"}, W - 24, H - 13},
      {"no coordinates", {-1, -1, "abc"}, 0, 0},
      {"far outside", {2000000000, -2000000000, "abc"}, W - 24, 0},
      {"five letters at the top edge", {4096, 0, "abcde"}, 100 - 20, 0},
      {"wider than the picture", {4096, 4096, wide}, W - 240, 50 - 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    DrawMapLabels(*picture, {c.label}, -1, false, &font, MAP);
    const i32 textWidth = static_cast<i32>(c.label.text.size()) * render_test::CFixedFont::ADVANCE;
    const TRect white = BoxOf(0x7FFF);
    EXPECT_EQ(white.left, std::max(c.left, 0));
    EXPECT_EQ(white.top, c.top);
    EXPECT_EQ(white.right, std::min(c.left + textWidth - 3, W - 1));
    EXPECT_EQ(white.bottom, c.top + 9);
    // The shadow: the same boxes one pixel down and right, under the text.
    const TRect shadow = BoxOf(0);
    EXPECT_EQ(shadow.right, std::min(white.right + 1, W - 1));
    EXPECT_EQ(shadow.bottom, white.bottom + 1);
  }
}

TEST_F(MapLabelsDraw, SkipsOneLabelTranslatesAndNeedsAFontAndAMap) {
  const TMapLabelList labels{{0, 0, "abc"}, {8191, 8191, "abc"}};
  DrawMapLabels(*picture, labels, 0, false, &font, MAP);
  EXPECT_EQ(BoxOf(0x7FFF).left, W - 24) << "only the second label";

  // Translated through the adventure's table in the labels' context.
  CTranslationTable table;
  std::string loc =
      "<root><translationtableentry text=\"abc@map label\" result=\"abcdef\"/>"
      "<translationtableentry text=\"abc\" result=\"a\"/></root>";
  CBufFile file(loc.data(), static_cast<u32>(loc.size()));
  ASSERT_EQ(table.LoadFrom(file), nullptr);
  CTranslationTable* saved = g_AdvTranslationTable;
  g_AdvTranslationTable = &table;
  SetUp();
  DrawMapLabels(*picture, {{4096, 4096, "abc"}}, -1, true, &font, MAP);
  EXPECT_EQ(BoxOf(0x7FFF).left, 100 - 24) << "six letters";
  SetUp();
  DrawMapLabels(*picture, {{4096, 4096, "abc"}}, -1, false, &font, MAP);
  EXPECT_EQ(BoxOf(0x7FFF).left, 100 - 12) << "the key as it stands";
  g_AdvTranslationTable = saved;

  SetUp();
  DrawMapLabels(*picture, labels, -1, false, nullptr, MAP);
  DrawMapLabels(*picture, labels, -1, false, &font, {0, 0, -1, -1});
  EXPECT_TRUE(BoxOf(0x7FFF).IsEmpty()) << "nothing without a font or a map";
}

}  // namespace

/*
 * Pins down how season numbers 1 to 3 turn into names, how words turn back into numbers, and how a
 * season's name replaces placeholders in a text.
 */
#include "game/modes/SeasonNames.h"

#include <string>

#include <gtest/gtest.h>

#include "zovm/base/CPtrPool.h"

namespace {

std::string Translate(const char* text, u32 season) {
  char* out = TranslateSeason(text, season);
  if (!out) return "<none>";
  std::string copy = out;
  GetDefaultPtrPool()->Free(out);
  return copy;
}

TEST(Seasons, NamesAndWords) {
  EXPECT_STREQ(SeasonName(0), "invalid");
  EXPECT_STREQ(SeasonName(3), "winter");
  EXPECT_STREQ(SeasonName(7), "invalid");
  struct Case {
    const char* word;
    u32 season;
  };
  // Case is ignored and trailing letters do no harm, but "wi" is too short to match.
  const Case cases[] = {{"spring", 1}, {"AUTumn", 2}, {"win", 3}, {"winterish", 3}, {"wi", 0}, {"summer", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseSeason(c.word), c.season) << c.word;
  EXPECT_EQ(ParseSeason(nullptr), 0u);
}

TEST(Seasons, TranslateReplacesEveryPlaceholder) {
  struct Case {
    const char* text;
    u32 season;
    const char* want;
  };
  // In "%%season%%" only the inner "%season%" is replaced, leaving one percent sign on each side.
  const Case cases[] = {
      {"Terrain/%SEASON%/grass.bmp", 3, "Terrain/winter/grass.bmp"},
      {"%season%-%Season%", 1, "spring-spring"},
      {"100% %seaso %season", 2, "100% %seaso %season"},
      {"%%season%%", 2, "%autumn%"},
      {"", 1, ""},
      {"a/%season%", 0, "<none>"},
      {"a/%season%", 4, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Translate(c.text, c.season), c.want);
  }
  EXPECT_EQ(TranslateSeason(nullptr, 1), nullptr);
}

}  // namespace

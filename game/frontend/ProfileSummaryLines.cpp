/*
 * Turns a player profile into translated summary lines and shows them in a dialog's list beside
 * the profile's name. FillProfileSummary drives the rest: it empties the list, rebuilds the lines,
 * shortens the name to its field and adds the lines as items. The list items refer to the caller's
 * strings, so the caller must keep that vector alive and unchanged while the list shows it.
 */
#include "game/frontend/ProfileSummaryLines.h"

#include <cinttypes>

#include "engine/core/TextFormat.h"
#include "game/modes/PlayerProfile.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char LABEL_CONTEXT[] = "infolist";

const char* Label(const char* text) { return TranslateText(text, LABEL_CONTEXT); }

const char* NationName(i32 nation) {
  static const char* const NAMES[] = {"Gaul", "Roman", "Carthaginian", "Iberian", "random"};
  // A negative or too large nation reads "unknown". PROFILE_NATION_COUNT bounds the index, so
  // raising it requires a matching entry in NAMES.
  return TranslateText(nation >= 0 && nation < PROFILE_NATION_COUNT ? NAMES[nation] : "unknown", "race");
}

// "Label: games (percent% won)", or the count alone without games.
std::string GamesLine(const char* label, u32 games, u32 winPercent) {
  std::string line;
  if (games > 0) {
    AppendFormat(line, "%s: %u (%u%% %s)", Label(label), games, winPercent, TranslateText("won", ""));
  } else {
    AppendFormat(line, "%s: %u", Label(label), games);
  }
  return line;
}

std::string CountLine(const char* label, u64 count) {
  std::string line;
  AppendFormat(line, "%s: %" PRIu64, Label(label), count);
  return line;
}

}  // namespace

std::vector<std::string> ProfileSummaryLines(const TVXProfile& profile) {
  const TVXProfileSummary& s = profile.summary;
  std::vector<std::string> lines;
  std::string line;
  AppendFormat(line, "%s: %.50s (%s %" PRIu64 ")", Label("Rank"), s.rankName.c_str(),
               TranslateText("military rating", LABEL_CONTEXT), s.AverageRating());
  lines.push_back(std::move(line));
  lines.push_back(GamesLine("Single player games", s.singleGames, s.singleWinPercent));
  lines.push_back(GamesLine("Multiplayer games", s.multiGames, s.multiWinPercent));
  // AppendFormat adds to what the string holds, and a moved-from string has no guaranteed content,
  // so line is cleared before each reuse.
  line.clear();
  // Whole hours, rounded down: a duration of 7199999 shows as 1.
  AppendFormat(line, "%s: %" PRIu64 " %s", Label("Game time"), s.totalDuration / 3600000,
               TranslateText("hours", LABEL_CONTEXT));
  lines.push_back(std::move(line));
  line.clear();
  // A negative nation means there is no favourite, so the percentage is left out.
  if (s.favoriteNation < 0) {
    AppendFormat(line, "%s: %.50s", Label("Favorite nation"), NationName(s.favoriteNation));
  } else {
    AppendFormat(line, "%s: %.50s (%u%%)", Label("Favorite nation"), NationName(s.favoriteNation),
                 s.favoriteNationPercent);
  }
  lines.push_back(std::move(line));
  line.clear();
  // Stays empty when the profile names no unit, and the line then says "unknown"; the call's own
  // result is not needed.
  std::string unit;
  (void)profile.GetFavoriteUnit(unit);
  AppendFormat(line, "%s: %.50s", Label("Favorite unit"),
               unit.empty() ? TranslateText("unknown", "favorite unit") : TranslateText(unit.c_str(), ""));
  lines.push_back(std::move(line));
  line.clear();
  AppendFormat(line, "%s: %" PRIu64 " %s, %" PRIu64 " %s", Label("Resources spent"), s.totalGold,
               TranslateText("gold", "short form"), s.totalFood, TranslateText("food", "short form"));
  lines.push_back(std::move(line));
  lines.push_back(CountLine("Units eliminated", s.totalKilled));
  lines.push_back(CountLine("Units lost", s.totalLost));
  lines.push_back(CountLine("Health spent for rituals", s.totalHealthSacrificed));
  line.clear();
  if (s.bestUnit.empty()) {
    AppendFormat(line, "%s: %s", Label("Most experienced unit"), TranslateText("Unknown", "maxunits"));
  } else {
    AppendFormat(line, "%s: %.50s (%s %u)", Label("Most experienced unit"), TranslateText(s.bestUnit.c_str(), ""),
                 TranslateText("Level", "maxlevel"), s.highestLevel);
  }
  lines.push_back(std::move(line));
  line.clear();
  AppendFormat(line, "%s: %d", Label("Maximum number of units"), s.maxUnits);
  lines.push_back(std::move(line));
  return lines;
}

std::string FitTextToWidth(const CGlyphFont* font, const std::string& text, i32 width) {
  if (!font || FontMeasureText(font, text.c_str(), -1) <= width) return text;
  static constexpr char MORE[] = "...";
  // Can be negative in a very narrow field. No character fits then, and the result is just the
  // dots.
  const i32 room = width - FontMeasureText(font, MORE, -1);
  // Where each character starts: a cut never splits one.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the bytes after a character's first have the form 10xxxxxx. "été" takes five bytes
    // and gives the starts 0, 2 and 3.
    if ((static_cast<u8>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  // The widths of the starts grow with their length: the longest that fits.
  size_t low = 0;
  size_t high = starts.size();
  while (low < high) {
    // Rounding up guarantees progress: with low 3 and high 4, rounding down would give 3 again and
    // the loop would not end. mid counts characters, not bytes.
    const size_t mid = (low + high + 1) / 2;
    if (FontMeasureText(font, text.c_str(), static_cast<i32>(mid)) <= room) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // Turns the character count back into a byte offset: for "été" with two characters fitting,
  // starts[2] is 3 and the cut keeps "ét".
  std::string cut = text.substr(0, low < starts.size() ? starts[low] : text.size());
  // No blank before the dots.
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + MORE;
}

void FillProfileSummary(CUIDialog& dialog, u32 listId, u32 nameId, const TVXProfile* profile,
                        std::vector<std::string>& lines, i32 nameMargin) {
  auto* list = static_cast<CUISList*>(dialog.GetControl(listId, CUISList::CLASS_ID));
  // The items point into lines: the list lets go of them first.
  if (list) (void)list->RemoveItems(0, list->GetCount(), 1);
  // This assignment releases the old strings, so it must stay after RemoveItems. Without a
  // profile, both the list and the name end up empty.
  lines = profile ? ProfileSummaryLines(*profile) : std::vector<std::string>();
  if (auto* name = static_cast<CUITextW*>(dialog.GetControl(nameId, CUITextW::CLASS_ID))) {
    TWinRect r;
    name->GetRect(&r);
    // The margin is taken off both sides: a field 200 wide with a margin of 6 leaves 188 for the
    // name.
    const std::string shown =
        profile ? FitTextToWidth(name->GetFont(), profile->name, r.Width() - 2 * nameMargin) : std::string();
    (void)name->SetText(shown.c_str(), 1);
  }
  if (!list) return;
  for (u32 i = 0; i < lines.size(); ++i) (void)list->AddItem(lines[i].c_str(), nullptr, i, 0, list->GetCount(), 1);
}

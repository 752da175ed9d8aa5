/*
 * Turns the command text into a TStartOptions in two independent passes over the same text.
 * ParseGrammar reads the leading words that choose the editor or a network game, and
 * ReadDeveloperSwitches then looks at each token for a known switch, ignoring the rest. Bad switch
 * values do not stop the parsing; the first one is kept in options.error for the caller.
 * ArgumentText builds such a text from an argument array, quoting where the token splitter needs
 * it.
 */
#include "game/shell/CommandLine.h"

#include <cctype>
#include <cstring>

#include "engine/world/MapFiles.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/Strings.h"

namespace {

// Counts the dash: "-edit", "-name", "-host" and "-join" are each five characters long.
constexpr u32 KEYWORD_LENGTH = 5;
constexpr char MEMORY_MAP_SWITCH[] = "-memorymap";

// The cast matters: isspace is undefined for negative values, which a plain char above 127 can
// have.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* SkipBlanks(const char* p) {
  while (*p && IsBlank(*p)) ++p;
  return p;
}

// The five-character keyword at p, followed by a blank or the end.
bool IsKeyword(const char* p, const char* keyword) {
  // This test must come first: only after five matching characters is the one at index 5 certain
  // to lie within the text, at worst as its terminator.
  if (StrNICmp(p, keyword, KEYWORD_LENGTH) != 0) return false;
  return p[KEYWORD_LENGTH] == 0 || IsBlank(p[KEYWORD_LENGTH]);
}

// The whole text as a decimal count that fits 32 bits.
bool ParseFrameCount(const char* text, u32& count) {
  // An empty text is no number. On any failure count keeps its old value.
  if (!*text) return false;
  u64 value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<u64>(*p - '0');
    // Checked after each digit, so the 64-bit value cannot overflow: "4294967295" passes, and
    // "4294967296" fails at its last digit.
    if (value > 0xFFFFFFFFu) return false;
  }
  count = static_cast<u32>(value);
  return true;
}

// A comma-separated list of decimal control ids, each within 32 bits.
bool ParseMenuPath(const char* text, std::vector<u32>& ids) {
  ids.clear();
  const char* p = text;
  for (;;) {
    const char* end = std::strchr(p, ',');
    const std::string item = end ? std::string(p, end) : std::string(p);
    u32 id = 0;
    // An empty item fails too, so "3,12" gives two ids while "3," is refused. Ids read before the
    // failure stay in the list, and the caller clears them.
    if (!ParseFrameCount(item.c_str(), id) || ids.size() >= START_MAX_MENU_PATH) return false;
    ids.push_back(id);
    if (!end) return true;
    p = end + 1;
  }
}

// "SEED,LOSS,DUP,REORDER,CORRUPT": a decimal seed and four percentages.
bool ParseNetFaults(const char* text, TNetFaults& faults) {
  u32 values[5] = {};
  std::string part;
  u32 count = 0;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == 0) {
      // The count is tested before values[count] is touched, which keeps a sixth part from writing
      // past the array. The seed at index 0 may be any 32-bit number; the percentages stop at 100
      // and so fit the u8 fields below.
      if (count == 5 || !ParseFrameCount(part.c_str(), values[count]) || (count > 0 && values[count] > 100)) {
        return false;
      }
      ++count;
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  if (count != 5) return false;
  faults.seed = values[0];
  faults.lossPercent = static_cast<u8>(values[1]);
  faults.duplicatePercent = static_cast<u8>(values[2]);
  faults.reorderPercent = static_cast<u8>(values[3]);
  faults.corruptPercent = static_cast<u8>(values[4]);
  return true;
}

// The switches whose value is a game tick from 1 on, and where each goes.
struct TTickSwitch {
  const char* name;
  // A pointer to member, so that one table can name different fields of whichever options object
  // is passed in.
  u32 TStartOptions::*tick;
};
constexpr TTickSwitch TICK_SWITCHES[] = {
    {"-loneorder=", &TStartOptions::loneOrderTick}, {"-ticks=", &TStartOptions::ticks},
    {"-freezeat=", &TStartOptions::freezeTick},     {"-surrenderat=", &TStartOptions::surrenderTick},
    {"-assistat=", &TStartOptions::assistTick},
};

// The option a token of a tick switch sets; null for any other token.
u32* TickSwitch(const std::string& token, TStartOptions& options) {
  for (const TTickSwitch& s : TICK_SWITCHES) {
    if (token.compare(0, std::strlen(s.name), s.name) == 0) return &(options.*s.tick);
  }
  return nullptr;
}

// The value of "name" + value tokens of the text; tokens are split at blanks,
// a double-quoted run staying whole (quotes dropped).
void ReadDeveloperSwitches(const char* text, TStartOptions& options) {
  const char* p = text;
  while (*(p = SkipBlanks(p))) {
    std::string token;
    bool quoted = false;
    // Quotes may open in the middle of a token: -map="My Maps" becomes the token -map=My Maps. A
    // quote left open runs to the end of the text.
    for (; *p && (quoted || !IsBlank(*p)); ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else {
        token += *p;
      }
    }
    // Gives null when the token is another switch, but an empty string for "-map=" with nothing
    // after it, so the branch is still taken and can refuse it. The pointer leads into token and
    // lasts only for this round of the loop.
    auto value = [&token](const char* name) -> const char* {
      std::size_t n = std::strlen(name);
      return token.compare(0, n, name) == 0 ? token.c_str() + n : nullptr;
    };
    // A value that cannot be used would start a run the caller did not ask
    // for (a run without end, a picture that goes nowhere): it is reported.
    auto refuse = [&](const char* why) {
      if (options.error.empty()) options.error = token + ": " + why;
    };
    if (const char* v = value("-frames=")) {
      if (!ParseFrameCount(v, options.frames)) refuse("the frame count must be a decimal number below 2^32");
    } else if (const char* v2 = value("-screenshot=")) {
      if (!*v2) refuse("no file named");
      options.screenshot = v2;
    } else if (const char* v3 = value("-map=")) {
      if (!*v3) refuse("no map folder named");
      options.mapFolder = v3;
    } else if (const char* v4 = value("-language=")) {
      if (!*v4) refuse("no language named");
      options.language = v4;
    } else if (const char* v5 = value("-record=")) {
      if (!*v5) refuse("no file named");
      options.record = v5;
    } else if (const char* v6 = value("-replay=")) {
      if (!*v6) refuse("no file named");
      options.replay = v6;
    } else if (const char* v7 = value("-settings=")) {
      if (!*v7) {
        refuse("no file named");
      } else if (!IsConfinedPath(v7)) {
        refuse("the settings file must lie inside the program's folder");
      } else {
        options.settingsFile = v7;
      }
    } else if (const char* v8 = value("-menupath=")) {
      if (!ParseMenuPath(v8, options.menuPath)) {
        options.menuPath.clear();
        refuse("the menu path must be up to 64 decimal control ids separated by commas");
      }
    } else if (const char* v12 = value("-netaddr=")) {
      if (!ParseDottedAddress(v12, options.netAddress) || options.netAddress == 0) {
        options.netAddress = 0;
        refuse("not an address a.b.c.d");
      }
    } else if (const char* v9 = value("-feed=")) {
      // A separate flag is needed because 0 is a valid seed.
      options.feed = ParseFrameCount(v9, options.feedSeed);
      if (!options.feed) refuse("the seed must be a decimal number below 2^32");
    } else if (u32* tick = TickSwitch(token, options)) {
      // The names in the tick table end in '=', so the find always succeeds here. Tick 0 parses as
      // a number but is refused like a malformed one.
      if (!ParseFrameCount(token.c_str() + token.find('=') + 1, *tick) || *tick == 0) {
        *tick = 0;
        refuse("the tick must be a decimal number from 1 to 2^32 - 1");
      }
    } else if (const char* v11 = value("-password=")) {
      if (std::strlen(v11) > 15) refuse("a password has at most 15 characters");
      options.password = v11;
    } else if (token == "-lobbyconsole") {
      options.lobbyConsole = true;
    } else if (const char* v10 = value("-netfaults=")) {
      if (!ParseNetFaults(v10, options.netFaults)) {
        options.netFaults = TNetFaults{};
        refuse("a seed and four percentages: SEED,LOSS,DUP,REORDER,CORRUPT");
      }
    } else if (token == "-info") {
      options.info = true;
    } else if (token == "-gallery") {
      options.gallery = true;
    } else if (token == "-nosplash") {
      options.noSplash = true;
    } else if (StrICmp(token.c_str(), "-aicheck") == 0) {
      // This switch and the next ignore letter case, unlike the exact comparisons above.
      options.aiCheck = true;
    } else if (StrICmp(token.c_str(), "-test") == 0) {
      options.batch = true;
    }
  }
}

// Accepts "-edit", or an optional -name "X" followed by -host with a quoted address list or by
// -join with one address. The words count only at the start of the text. Leaving early keeps what
// was set so far, so a name with no role after it is still stored.
void ParseGrammar(const char* text, TStartOptions& options) {
  const char* p = SkipBlanks(text);
  if (!*p) return;
  if (StrNICmp(p, "-edit", KEYWORD_LENGTH) == 0) {
    // A longer word such as "-editor" matches the five characters but is no keyword: the parse
    // ends with the mode unchanged.
    if (IsKeyword(p, "-edit")) options.mode = START_EDITOR;
    return;
  }
  if (IsKeyword(p, "-name")) {
    p = SkipBlanks(p + KEYWORD_LENGTH);
    if (*p != '"') return;
    const char* close = std::strchr(p + 1, '"');
    if (!close) return;
    if (close[1] && !IsBlank(close[1])) return;
    options.playerName.assign(p + 1, close);
    p = close + 1;
  }
  p = SkipBlanks(p);
  if (IsKeyword(p, "-host")) {
    // The role is set before its addresses are read; the mode becomes START_MULTIPLAYER only once
    // they have the expected form.
    options.netRole = NET_ROLE_HOST;
  } else if (IsKeyword(p, "-join")) {
    options.netRole = NET_ROLE_JOIN;
  } else {
    return;
  }
  p = SkipBlanks(p + KEYWORD_LENGTH);

  if (options.netRole == NET_ROLE_JOIN) {
    u32 address = 0;
    if (!ReadDottedAddress(p, address)) return;
    options.addresses[0] = address;
    options.addressCount = 1;
    options.mode = START_MULTIPLAYER;
    return;
  }

  if (*p != '"') return;
  const char* close = std::strchr(p + 1, '"');
  if (!close) return;
  u32 read = 0;
  // Stops at the closing quote, at the peer limit or at the first unreadable address, keeping
  // those read before it. An empty pair of quotes is accepted and reads none.
  for (const char* q = p + 1; q < close && read < START_MAX_HOST_PEERS;) {
    u32 address = 0;
    if (!ReadDottedAddress(q, address) || q > close) break;
    options.addresses[read++] = address;
    q = SkipBlanks(q);
  }
  options.addressCount = read + 1;
  options.mode = START_MULTIPLAYER;
}

}  // namespace

TStartOptions ParseCommandLine(const char* text) {
  TStartOptions options;
  if (!text) return options;
  ParseGrammar(text, options);
  ReadDeveloperSwitches(text, options);
  return options;
}

std::string ArgumentText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    if (i > 1) text += ' ';
    // An empty argument would vanish between two blanks without quotes. One with a blank inside is
    // quoted whole: -map=My Maps becomes "-map=My Maps", which the token splitter reads back as
    // one token.
    bool needsQuotes = !*arg;
    for (const char* c = arg; *c; ++c) needsQuotes = needsQuotes || IsBlank(*c);
    if (needsQuotes) text += '"';
    text += arg;
    if (needsQuotes) text += '"';
  }
  return text;
}

bool IsWholeSwitch(const char* text, const char* word) { return text && StrICmp(text, word) == 0; }

bool IsMemoryMapRun(const char* text) {
  // Compares only the switch's own length, without the terminator, so further text may follow it;
  // IsWholeSwitch needs the entire text to match. Both answer false for null.
  return text && StrNICmp(text, MEMORY_MAP_SWITCH, sizeof(MEMORY_MAP_SWITCH) - 1) == 0;
}

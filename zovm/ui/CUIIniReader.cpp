/*
 * Reads control descriptions from an INI file and turns them into windows. A value passes through
 * Lookup, which falls back to one template section, and then through ExpandValue, which replaces
 * %constants% and computes #expressions#; expanded results go into a CUIIniRecord so that later
 * expressions can use them. The UIIniGet functions add typed parsing, and the creating functions
 * at the end walk a list section, set the reader on each named section and call the table's reader
 * for its Type. The first failure stays as the reader's fault, so it has to be cleared between
 * controls.
 */
#include "zovm/ui/CUIIniReader.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CRLCache.h"

namespace {

constexpr char TEMPLATE_KEY[] = "Template";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A byte as StrICmp compares it.
u8 FoldCase(char c) {
  const auto b = static_cast<u8>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<u8>(b + 32) : b;
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// Replaces the length characters at start with value; BUFFERTOOSMALL when
// the text and its terminator would no longer fit size bytes.
TErrorId Splice(char* buffer, u32 size, u32 start, u32 length, const char* value) {
  const u32 total = StrLength(buffer);
  const u32 valueLength = StrLength(value);
  // Computed in 64 bits so that a long value cannot wrap the sum and slip past the size test. The
  // test comes before the first move, so a refused splice leaves the buffer whole.
  const u64 newTotal = u64{total} - length + valueLength;
  if (newTotal + 1 > size) return ERR_BUFFERTOOSMALL;
  std::memmove(buffer + start + valueLength, buffer + start + length, total - start - length + 1);
  std::memcpy(buffer + start, value, valueLength);
  return nullptr;
}

// Four 16-bit numbers ("0x%hx" else "%hd" each).
bool ParseFourShorts(const char* text, i16 out[4]) {
  if (!text) return false;
  const char* rest = text;
  char token[UI_INI_VALUE_SIZE];
  for (int i = 0; i < 4; ++i) {
    if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, &out[i])) return false;
  }
  return true;
}

// Sums, differences and products are formed unsigned so that overflow wraps instead of being
// undefined. A zero divisor gives 0 for both / and %.
i32 Apply(char op, i32 left, i32 right) {
  const u32 a = static_cast<u32>(left);
  const u32 b = static_cast<u32>(right);
  switch (op) {
    case '+': return static_cast<i32>(a + b);
    case '-': return static_cast<i32>(a - b);
    case '*': return static_cast<i32>(a * b);
    case '/':
      if (right == 0) return 0;
      if (right == -1) return static_cast<i32>(0u - a);  // INT_MIN / -1 wraps
      return left / right;
    case '%':
      // The remainder by -1 is 0 for any number, and computing it for INT_MIN would overflow.
      if (right == 0 || right == -1) return 0;
      return left % right;
    case '|': return static_cast<i32>(a | b);
    case '&': return static_cast<i32>(a & b);
    default: return left;
  }
}

}  // namespace

// --- Recorded values ---------------------------------------------------------

std::string CUIIniRecord::Name(const char* section, const char* key) {
  // The zero byte between the parts keeps pairs apart: section ab with key c would otherwise
  // collide with section a and key bc. Lower case makes the lookup ignore case.
  std::string name = section ? section : "";
  name.push_back('\0');
  name += key ? key : "";
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

const char* CUIIniRecord::Get(const char* section, const char* key) const {
  const auto it = values.find(Name(section, key));
  return it == values.end() ? nullptr : it->second.c_str();
}

void CUIIniRecord::Set(const char* section, const char* key, const char* value) {
  values[Name(section, key)] = value ? value : "";
}

// --- The reader --------------------------------------------------------------

CUIIniReader::CUIIniReader(CHashIni* newIni, const char* newParams, const char* newSection, CUIIniRecord* newRecord)
    : ini(newIni), record(newRecord) {
  // A record given by the caller is shared and not owned, so values expanded through one reader
  // are visible to another; UIIniGetId relies on this.
  if (!record) {
    ownRecord = std::make_unique<CUIIniRecord>();
    record = ownRecord.get();
  }
  (void)SetParamsSection(newParams);
  if (newSection) (void)SetSection(newSection);
}

CUIIniReader::~CUIIniReader() { Close(); }

void CUIIniReader::Close() {
  // A template section in a file given back goes with it.
  if (sectionTemplateIni) sectionTemplate = nullptr;
  // A template with no file of its own lies in ini and stays usable after Close; the others would
  // point into files released below. A second call finds nothing held, so the destructor may
  // follow an explicit Close.
  if (paramsTemplateIni) paramsTemplate = nullptr;
  sectionTemplateIni = nullptr;
  paramsTemplateIni = nullptr;
  for (THeldTemplateFile& held : heldTemplates) {
    if (g_ResourceCache) {
      void* object = held.file;
      (void)g_ResourceCache->Release(RESOURCE_INI, &object);
    }
  }
  heldTemplates.clear();
}

// A file stays held because the template section's name points into it. A name already in the list
// is answered from there and takes no second reference.
TErrorId CUIIniReader::HoldTemplateFile(const char* name, CHashIni** file) {
  *file = nullptr;
  for (const THeldTemplateFile& held : heldTemplates) {
    if (held.name == name) {
      *file = held.file;
      return nullptr;
    }
  }
  if (!g_ResourceCache) return ERR_NOTFOUND;
  void* object = nullptr;
  if (TErrorId err = g_ResourceCache->Load(RESOURCE_INI, name, &object, RESOURCE_EXTRA_NONE)) return err;
  if (!object) return ERR_NOTFOUND;
  // Drops the first entry not in use by a current template. If there is no such entry, nothing is
  // dropped and the list grows past the limit.
  if (heldTemplates.size() >= UI_INI_HELD_TEMPLATES) {
    // Give back the oldest file neither current template lives in.
    for (auto it = heldTemplates.begin(); it != heldTemplates.end(); ++it) {
      if (it->file == sectionTemplateIni || it->file == paramsTemplateIni) continue;
      void* old = it->file;
      (void)g_ResourceCache->Release(RESOURCE_INI, &old);
      heldTemplates.erase(it);
      break;
    }
  }
  heldTemplates.push_back({name, static_cast<CHashIni*>(object)});
  *file = static_cast<CHashIni*>(object);
  return nullptr;
}

// Understands two forms: "Base" names a section of the same INI file, "common, Base" the section
// Base in the file common from the resource cache. A missing or empty Template is no error and
// leaves both outputs null. The template's own Template key is not followed.
TErrorId CUIIniReader::ResolveTemplate(const char* name, bool current, CHashIni** templateIni,
                                       const char** templateSection) {
  *templateIni = nullptr;
  *templateSection = nullptr;
  char value[UI_INI_VALUE_SIZE];
  if (current) {
    // The current section is already set without a template, so this reads
    // the section's own key and records an expanded value.
    TErrorId err = GetString(TEMPLATE_KEY, value, sizeof value);
    if (err == ERR_NOTFOUND) return nullptr;
    if (err) return err;
  } else {
    const char* raw = ini->GetString(name, TEMPLATE_KEY);
    if (!raw) return nullptr;
    if (StrLength(raw) + 1 > sizeof value) return ERR_BUFFERTOOSMALL;
    StrCopy(value, raw);
    if (TErrorId err = ExpandValue(value, sizeof value)) return err;
  }
  const char* start = SkipBlanks(value);
  if (!*start) return nullptr;
  char* separator = value + std::strcspn(value, ",;");
  CHashIni* file = ini;
  const char* sectionName = start;
  if (*separator && *SkipBlanks(separator + 1)) {
    *separator = 0;
    sectionName = SkipBlanks(separator + 1);
    if (TErrorId err = HoldTemplateFile(start, &file)) return err;
  } else if (*separator) {
    *separator = 0;
  }
  TIniSection* found = file->FindSection(sectionName);
  if (!found) return ERR_NOTFOUND;
  *templateIni = file != ini ? file : nullptr;
  *templateSection = CHashIni::GetSectionName(found);
  return nullptr;
}

TErrorId CUIIniReader::SetParamsSection(const char* name) {
  paramsTemplateIni = nullptr;
  paramsTemplate = nullptr;
  params = nullptr;
  if (!name || !*name) return nullptr;
  if (!ini) return ERR_UNKNOWN;
  TIniSection* found = ini->FindSection(name);
  if (!found) return ERR_NOTFOUND;
  params = CHashIni::GetSectionName(found);
  return ResolveTemplate(params, false, &paramsTemplateIni, &paramsTemplate);
}

// An unknown name returns before anything changes, so the previous section stays current.
// Otherwise section is set even if its template fails, and the section's own keys can be read.
TErrorId CUIIniReader::SetSection(const char* name) {
  if (!ini || !name) return ERR_UNKNOWN;
  TIniSection* found = ini->FindSection(name);
  if (!found) return ERR_NOTFOUND;
  // Cleared before resolving: a stale template would otherwise answer for a section without a
  // Template key, and HoldTemplateFile could not give its file back.
  sectionTemplateIni = nullptr;
  sectionTemplate = nullptr;
  section = CHashIni::GetSectionName(found);
  CHashIni* templateIni = nullptr;
  const char* templateSection = nullptr;
  TErrorId err = ResolveTemplate(section, true, &templateIni, &templateSection);
  sectionTemplateIni = templateIni;
  sectionTemplate = templateSection;
  if (err) Fail(TEMPLATE_KEY, err, "the template cannot be found");
  return err;
}

// A key in the section itself hides the template's; a null sectionTemplateIni means that the
// template lies in ini.
const char* CUIIniReader::Lookup(const char* key) const {
  if (const char* value = ini->GetString(section, key)) return value;
  if (!sectionTemplate) return nullptr;
  return (sectionTemplateIni ? sectionTemplateIni : ini)->GetString(sectionTemplate, key);
}

const char* CUIIniReader::LookupParam(const char* name) const {
  if (!params) return nullptr;
  if (const char* value = ini->GetString(params, name)) return value;
  if (!paramsTemplate) return nullptr;
  return (paramsTemplateIni ? paramsTemplateIni : ini)->GetString(paramsTemplate, name);
}

void CUIIniReader::Fail(const char* key, TErrorId error, const char* detail) {
  // The first fault wins until ClearFault, so a general message added later cannot cover the
  // precise one.
  if (fault.error || !error) return;
  fault.error = error;
  fault.section = section ? section : "";
  fault.key = key ? key : "";
  fault.detail = detail ? detail : "";
}

// A missing key returns ERR_NOTFOUND without a fault, so readers of optional keys can carry on
// with a default. A value that is too long or cannot be expanded is noted as a fault. A size of 0
// stands for UI_INI_VALUE_SIZE, and the buffer has to be that large.
TErrorId CUIIniReader::GetString(const char* key, char* buffer, u32 size) {
  if (!ini || !section) return ERR_UNKNOWN;
  if (!key || !buffer) return ERR_BADPARAMS;
  if (size == 0) size = UI_INI_VALUE_SIZE;
  const char* raw = Lookup(key);
  if (!raw) return ERR_NOTFOUND;
  if (StrLength(raw) + 1 > size) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "the value is longer than %u characters", size - 1);
    Fail(key, ERR_BUFFERTOOSMALL, detail);
    return ERR_BUFFERTOOSMALL;
  }
  StrCopy(buffer, raw);
  if (TErrorId err = ExpandValue(buffer, size)) {
    // Only a control's first failure is noted: later ones need no words.
    if (!fault.error) {
      std::string detail = "cannot expand \"";
      detail += raw;
      detail += err == ERR_BUFFERTOOSMALL ? "\": the result does not fit (a constant that contains itself?)"
                                          : "\": a bad expression, an unknown reference or a constant cycle";
      Fail(key, err, detail.c_str());
    }
    return err;
  }
  // Plain values need no record, as RectOperand can read them from the file. The finished text is
  // stored under the current section even when the key came from its template.
  if (expanded) {
    record->Set(section, key, buffer);
    if (debug) {
      if (lastTraced != section) DebugTrace("\n[%s]\n", section);
      lastTraced = section;
      DebugTrace("%s = %s\n", key, buffer);
    }
  }
  return nullptr;
}

// Works in place in two passes, constants before expressions, so constants can supply operands:
// with W = 10, "#%W%*2#" becomes "#10*2#" and then "20". On an error the buffer may hold a
// half-expanded value, which the caller must not use.
TErrorId CUIIniReader::ExpandValue(char* buffer, u32 size) {
  expanded = false;
  if (!buffer) return ERR_BADPARAMS;
  if (size == 0) size = UI_INI_VALUE_SIZE;
  bool stopped = false;
  // Constants first: an unmatched percent sign ends the whole expansion.
  u32 substitutions = 0;
  for (u32 i = 0;;) {
    const char* mark = std::strchr(buffer + i, '%');
    if (!mark) break;
    i = static_cast<u32>(mark - buffer);
    expanded = true;
    // A doubled mark stands for the character itself: "50%%" becomes "50%", and the step forward
    // keeps the remaining mark from opening a constant.
    if (buffer[i + 1] == '%') {
      std::memmove(buffer + i, buffer + i + 1, StrLength(buffer + i + 1) + 1);
      ++i;
      continue;
    }
    const char* close = std::strchr(buffer + i + 1, '%');
    if (!close) {
      stopped = true;
      break;
    }
    const u32 length = static_cast<u32>(close - buffer) - i + 1;
    char name[UI_INI_VALUE_SIZE];
    const u32 nameLength = length - 2 < sizeof name ? length - 2 : sizeof name - 1;
    std::memcpy(name, buffer + i + 1, nameLength);
    name[nameLength] = 0;
    // Constants are rescanned after insertion; a cycle would never end.
    if (++substitutions > UI_INI_MAX_SUBSTITUTIONS) return ERR_INVALIDFORMAT;
    // An unknown constant is replaced by nothing. i stays at the insertion point, so marks inside
    // the value are expanded in turn.
    const char* value = LookupParam(name);
    if (TErrorId err = Splice(buffer, size, i, length, value ? value : "")) return err;
  }
  // After an unmatched percent sign the rest, with its # expressions, stays as text and the call
  // still succeeds.
  if (stopped) return nullptr;
  for (u32 i = 0;;) {
    const char* mark = std::strchr(buffer + i, '#');
    if (!mark) break;
    i = static_cast<u32>(mark - buffer);
    expanded = true;
    if (buffer[i + 1] == '#') {
      std::memmove(buffer + i, buffer + i + 1, StrLength(buffer + i + 1) + 1);
      ++i;
      continue;
    }
    const char* close = std::strchr(buffer + i + 1, '#');
    if (!close) break;
    const u32 length = static_cast<u32>(close - buffer) - i + 1;
    // Evaluated where it stands: the caller's buffer may be of any size, so
    // no copy of a fixed size could hold every expression.
    char* end = buffer + i + length - 1;
    *end = 0;
    i32 result = 0;
    // The place of the closing mark holds the terminator during the evaluation; the mark is put
    // back before the error is looked at.
    const TErrorId evalError = EvalExpression(buffer + i + 1, &result);
    *end = '#';
    if (evalError) return evalError;
    char number[16];
    std::snprintf(number, sizeof number, "%d", result);
    if (TErrorId err = Splice(buffer, size, i, length, number)) return err;
    i += StrLength(number);
  }
  return nullptr;
}

// Gives the value of a function such as width(Name) for another section. Recorded values come
// first because they are finished; the file's raw text is the fallback, and there a rect must
// consist of plain numbers. The fallback does not look into the other section's template.
TErrorId CUIIniReader::RectOperand(const char* function, const char* name, i32* out) {
  if (StrICmp(function, "id") == 0) {
    u32 id = 0;
    if (const char* recorded = record->Get(name, "id"); recorded && UIParseUInt(recorded, &id)) {
      *out = static_cast<i32>(id);
      return nullptr;
    }
    i32 value = 0;
    if (ini->GetInt(name, "id", value) == nullptr) {
      *out = value;
      return nullptr;
    }
    if (debug) DebugTrace("Id not fount in section [%s]\n", name);
    return ERR_INVALIDFORMAT;
  }
  i16 v[4] = {};
  bool widthHeight = false;
  if (ParseFourShorts(record->Get(name, "Rect"), v)) {
  } else if (ParseFourShorts(record->Get(name, "RectWH"), v)) {
    widthHeight = true;
  } else if (ParseFourShorts(ini->GetString(name, "Rect"), v)) {
  } else if (ParseFourShorts(ini->GetString(name, "RectWH"), v)) {
    widthHeight = true;
  } else {
    if (debug) DebugTrace("Constant rect not found in section [%s]\n", name);
    return ERR_INVALIDFORMAT;
  }
  if (widthHeight) {
    // Turns width and height into inclusive edges: RectWH 10,20,100,50 becomes 10,20,109,69, and
    // width then gives 109 - 10 + 1 = 100 again.
    v[2] = static_cast<i16>(v[0] + v[2] - 1);
    v[3] = static_cast<i16>(v[1] + v[3] - 1);
  }
  i16 result = 0;
  if (StrICmp(function, "left") == 0) result = v[0];
  else if (StrICmp(function, "top") == 0) result = v[1];
  else if (StrICmp(function, "right") == 0) result = v[2];
  else if (StrICmp(function, "bottom") == 0) result = v[3];
  else if (StrICmp(function, "width") == 0) result = static_cast<i16>(v[2] - v[0] + 1);
  else result = static_cast<i16>(v[3] - v[1] + 1);
  *out = result;
  return nullptr;
}

// Evaluates strictly from left to right, without precedence or grouping: 2+3*4 gives 20. An
// operand is an unsigned number or a function of a section, so a negative value has to be written
// as 0-5. result is set only on success.
TErrorId CUIIniReader::EvalExpression(const char* text, i32* result) {
  if (!text || !result || !ini) return ERR_INVALIDFORMAT;
  static const char* const FUNCTIONS[] = {"left", "top", "right", "bottom", "width", "height", "id"};
  const char* p = text;
  i32 total = 0;
  char op = 0;
  for (;;) {
    p = SkipBlanks(p);
    i32 operand = 0;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      u32 value = 0;
      // Hex needs a digit after the x; a bare 0x reads as 0 and then fails on the x. Numbers too
      // big for 32 bits wrap.
      if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        p += 2;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
          const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p++)));
          value = value * 16 + static_cast<u32>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
      } else {
        while (std::isdigit(static_cast<unsigned char>(*p))) value = value * 10 + static_cast<u32>(*p++ - '0');
      }
      operand = static_cast<i32>(value);
    } else {
      const char* function = nullptr;
      for (const char* candidate : FUNCTIONS) {
        if (StrNICmp(p, candidate, StrLength(candidate)) == 0) {
          function = candidate;
          break;
        }
      }
      if (!function) return ERR_INVALIDFORMAT;
      p = SkipBlanks(p + StrLength(function));
      if (*p != '(') return ERR_INVALIDFORMAT;
      p = SkipBlanks(p + 1);
      const char* end = std::strchr(p, ')');
      if (!end || end == p) return ERR_INVALIDFORMAT;
      char name[UI_INI_VALUE_SIZE];
      const u32 length = static_cast<u32>(end - p) < sizeof name ? static_cast<u32>(end - p) : sizeof name - 1;
      std::memcpy(name, p, length);
      name[length] = 0;
      if (TErrorId err = RectOperand(function, name, &operand)) return err;
      p = end + 1;
    }
    total = op ? Apply(op, total, operand) : operand;
    p = SkipBlanks(p);
    if (*p && std::strchr("+-*/%|&", *p)) {
      op = *p++;
      continue;
    }
    if (*p) return ERR_INVALIDFORMAT;
    *result = total;
    return nullptr;
  }
}

// --- Value readers -----------------------------------------------------------

bool UIIniNextToken(const char* text, char* buffer, u32 size, const char** rest) {
  // Text is cut at commas and semicolons, with blanks trimmed: "10,,30" gives 10, an empty token
  // and 30, while "10," ends after 10. text is a copy of the caller's pointer, so rest may be the
  // address of that same pointer. A token too long for the buffer is cut short, but rest still
  // moves past it.
  if (buffer && size) buffer[0] = 0;
  if (!text) {
    if (rest) *rest = text;
    return false;
  }
  const char* p = SkipBlanks(text);
  if (!*p) {
    if (rest) *rest = p;
    return false;
  }
  const char* start = p;
  while (*p && *p != ',' && *p != ';') ++p;
  const char* end = p;
  while (end > start && IsBlank(end[-1])) --end;
  if (buffer && size) {
    const u32 length = static_cast<u32>(end - start) < size ? static_cast<u32>(end - start) : size - 1;
    std::memcpy(buffer, start, length);
    buffer[length] = 0;
  }
  if (*p) p = SkipBlanks(p + 1);
  if (rest) *rest = p;
  return true;
}

bool UIParseUInt(const char* text, u32* out) {
  if (!text) return false;
  unsigned long value = 0;
  // Hex is tried first, since %lu would stop at the x and read 0x10 as 0. Characters after the
  // number are ignored: 12px gives 12.
  if (std::sscanf(text, "0x%lx", &value) != 1 && std::sscanf(text, "%lu", &value) != 1) return false;
  *out = static_cast<u32>(value);
  return true;
}

bool UIParseShort(const char* text, i16* out) {
  if (!text) return false;
  short value = 0;
  unsigned short hex = 0;
  // Read as unsigned and then converted, so that 0xFFFF becomes -1.
  if (std::sscanf(text, "0x%hx", &hex) == 1) {
    *out = static_cast<i16>(hex);
    return true;
  }
  if (std::sscanf(text, "%hd", &value) != 1) return false;
  *out = value;
  return true;
}

bool UIParseByte(const char* text, u8* out) {
  if (!text) return false;
  unsigned short value = 0;
  if (std::sscanf(text, "0x%hx", &value) != 1 && std::sscanf(text, "%hu", &value) != 1) return false;
  if (value >= 256) return false;
  *out = static_cast<u8>(value);
  return true;
}

bool UIParsePoint(const char* text, TWinPoint* out) {
  char token[UI_INI_VALUE_SIZE];
  const char* rest = text;
  i16 x = 0;
  i16 y = 0;
  if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, &x)) return false;
  if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, &y)) return false;
  *out = TWinPoint{x, y};
  return true;
}

bool UIParseColor(const char* text, u32* out) {
  *out &= 0x00FFFFFF;
  char token[UI_INI_VALUE_SIZE];
  const char* rest = text;
  // The first component goes to bits 16 to 23: "255,128,0" gives 0xFF8000 below the kept top byte.
  // On a failure the components read so far stay and the others are 0.
  for (int shift = 16; shift >= 0; shift -= 8) {
    u8 component = 0;
    if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseByte(token, &component)) return false;
    *out = (*out & ~(0xFFu << shift)) | (u32{component} << shift);
  }
  return true;
}

// Applies the words in order to the style the caller passes in, with a leading ! clearing bits:
// 0x2 with "TRANSPARENT, !HIDDEN" ends as 0x1. An unknown word is traced and skipped and does not
// make the call fail.
bool UIParseStyle(const char* list, u32* style, const TUIStyleKeyword* keywords) {
  char token[UI_INI_VALUE_SIZE];
  const char* rest = list;
  while (UIIniNextToken(rest, token, sizeof token, &rest)) {
    const bool clear = token[0] == '!';
    const char* word = token + (clear ? 1 : 0);
    u32 bits = 0;
    // Most keywords differ from the word in its first letter: that test
    // spares them the whole comparison.
    const u8 first = FoldCase(word[0]);
    for (const TUIStyleKeyword* k = keywords; k && k->keyword; ++k) {
      if (FoldCase(k->keyword[0]) == first && StrICmp(word, k->keyword) == 0) {
        bits = k->value;
        break;
      }
    }
    if (!bits && *word) (void)UIParseUInt(word, &bits);
    if (!bits) {
      DebugTrace("Unknown style: %s\n", token);
      continue;
    }
    *style = clear ? (*style & ~bits) : (*style | bits);
  }
  return true;
}

// GetString returns null on success, hence the negation. If the key is missing or does not parse,
// out keeps the caller's default; UIIniGetShort behaves the same.
bool UIIniGetInt(CUIIniReader* reader, const char* key, u32* out) {
  char value[UI_INI_VALUE_SIZE];
  return !reader->GetString(key, value, sizeof value) && UIParseUInt(value, out);
}

bool UIIniGetSignedInt(CUIIniReader* reader, const char* key, i32* out) {
  char value[UI_INI_VALUE_SIZE];
  if (reader->GetString(key, value, sizeof value)) return false;
  unsigned long hex = 0;
  long number = 0;
  if (std::sscanf(value, "0x%lx", &hex) == 1) {
    *out = static_cast<i32>(static_cast<u32>(hex));
    return true;
  }
  if (std::sscanf(value, "%ld", &number) != 1) return false;
  *out = static_cast<i32>(number);
  return true;
}

bool UIIniGetShort(CUIIniReader* reader, const char* key, i16* out) {
  char value[UI_INI_VALUE_SIZE];
  return !reader->GetString(key, value, sizeof value) && UIParseShort(value, out);
}

bool UIIniGetColor(CUIIniReader* reader, const char* key, u32* out) {
  char value[UI_INI_VALUE_SIZE];
  return !reader->GetString(key, value, sizeof value) && UIParseColor(value, out);
}

bool UIIniGetId(CUIIniReader* reader, const char* key, u32* out) {
  char value[UI_INI_VALUE_SIZE];
  if (reader->GetString(key, value, sizeof value) || !value[0]) return false;
  // A number wins over a section name, and leading digits are enough: 2Button would be taken as id
  // 2.
  if (UIParseUInt(value, out)) return true;
  if (!reader->ini->FindSection(value)) {
    reader->Fail(key, ERR_NOTFOUND, "names no number and no section");
    return false;
  }
  // A second reader looks into the other section, so this reader's section, template and fault
  // stay as they are. It shares the record, so an expanded Id is stored there for later id()
  // references.
  CUIIniReader named(reader->ini, reader->params, value, reader->record);
  named.debug = reader->debug;
  const bool found = UIIniGetInt(&named, "Id", out);
  named.Close();
  return found;
}

bool UIIniGetResource(CUIIniReader* reader, const char* key, u32 type, void** out) {
  *out = nullptr;
  char value[UI_INI_VALUE_SIZE];
  if (reader->GetString(key, value, sizeof value) || !value[0] || !g_ResourceCache) return false;
  if (TErrorId err = g_ResourceCache->Load(type, value, out, RESOURCE_EXTRA_NONE); err || !*out) {
    std::string detail = std::string("cannot load \"") + value + "\"";
    reader->Fail(key, err ? err : ERR_NOTFOUND, detail.c_str());
    *out = nullptr;
    return false;
  }
  return true;
}

bool UIIniGetImage(CUIIniReader* reader, const char* key, CBitmap** bitmap, TWinPoint* point) {
  *bitmap = nullptr;
  void* object = nullptr;
  if (!UIIniGetResource(reader, key, RESOURCE_IMAGE_VALUE, &object)) return false;
  *bitmap = static_cast<CBitmap*>(object);
  char value[UI_INI_VALUE_SIZE];
  // The same value is read again for the point behind the name: "button, 4, 0" gives (4, 0).
  // Without two numbers point keeps the caller's value and the image is still returned.
  if (!reader->GetString(key, value, sizeof value)) {
    char token[UI_INI_VALUE_SIZE];
    const char* rest = value;
    (void)UIIniNextToken(rest, token, sizeof token, &rest);
    TWinPoint at{};
    if (UIParsePoint(rest, &at) && point) *point = at;
  }
  return true;
}

// --- Creating controls -------------------------------------------------------

TErrorId UICreateControl(CWindow** window, CWindow* parent, CUIIniReader* reader, const TUIControlType* table) {
  if (!window || !reader || !reader->ini || !reader->section || !table) return ERR_BADPARAMS;
  char keyword[UI_INI_VALUE_SIZE];
  // Any failure to read Type ends as ERR_NOTFOUND; for a value that is too long or cannot be
  // expanded, the exact code is in the fault GetString has noted.
  if (TErrorId err = reader->GetString("Type", keyword, sizeof keyword)) {
    if (err == ERR_NOTFOUND) reader->Fail("Type", ERR_NOTFOUND, "the section has no Type");
    return ERR_NOTFOUND;
  }
  for (const TUIControlType* record = table; record->keyword; ++record) {
    if (StrICmp(record->keyword, keyword) == 0) {
      reader->type = record;
      return record->reader(window, parent, reader);
    }
  }
  std::string detail = std::string("unknown control type \"") + keyword + "\"";
  reader->Fail("Type", ERR_NOTFOUND, detail.c_str());
  return ERR_NOTFOUND;
}

TErrorId UICreateControlsFromSection(CWindow* parent, CUIIniReader* reader, const char* list,
                                     TUICreateCallback callback, void* context, const TUIControlType* table) {
  if (!reader || !reader->ini || !list) return ERR_BADPARAMS;
  TIniSection* listSection = reader->ini->FindSection(list);
  TErrorId last = nullptr;
  // The list's key names are the section names of the controls. Order matters: values expanded for
  // one control are recorded and can be used by expressions of the next ones. A key without a
  // section of its name is skipped without a report.
  for (TIniKey* key = CHashIni::GetSectionKeys(listSection); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    if (!name || !*name || !reader->ini->FindSection(name)) continue;
    // A fault left by the previous control would block the new one's and be reported for the wrong
    // control.
    reader->ClearFault();
    CWindow* control = nullptr;
    TErrorId err = reader->SetSection(name);
    if (!err) err = UICreateControl(&control, parent, reader, table);
    if (err) last = err;
    // Called after success as well, since a control can be made although one of its values failed.
    if (callback) callback(control, reader, err, context);
  }
  return last;
}

TErrorId UICreateDialogControls(CWindow* dialog, CUIIniReader* reader, TUICreateCallback callback, void* context,
                                const TUIControlType* table) {
  if (!dialog) return ERR_BADPARAMS;
  if (!reader || !reader->section) return ERR_BADPARAMS;
  const bool savedDebug = reader->debug;
  const char* savedDialog = reader->dialogSection;
  // The section's text stays with the INI file for the whole load.
  reader->dialogSection = reader->section;
  reader->ClearFault();
  // Points at the existing dialog, unlike the null a new control starts with, so the type's reader
  // receives the window instead of an empty slot.
  CWindow* self = dialog;
  if (TErrorId err = UICreateControl(&self, dialog->GetParent(), reader, table)) {
    if (callback) callback(nullptr, reader, err, context);
    reader->debug = savedDebug;
    reader->dialogSection = savedDialog;
    return err;
  }
  // A value of the dialog's own section that failed is told all the same.
  if (callback && reader->GetFault().error) callback(dialog, reader, nullptr, context);
  char list[UI_INI_OBJECTS_NAME + 16];
  // Built before the controls are made, because that moves reader->section. For [login] the list
  // is [login Objects]; longer names are cut at 55 characters.
  std::snprintf(list, sizeof list, "%.55s Objects", reader->section);
  const TErrorId err = UICreateControlsFromSection(dialog, reader, list, callback, context, table);
  reader->debug = savedDebug;
  reader->dialogSection = savedDialog;
  return err;
}

// --- Style keywords ----------------------------------------------------------

#define ZV_WINDOW_STYLES                                                                                     \
  {"TRANSPARENT", 0x1}, {"HIDDEN", 0x2}, {"SETCURSOR", 0x4}, {"FORCECURSOR", 0x8}, {"COLORUPDATE", 0x10}, \
      {"COLORAWARE", 0x20}
// Each table ends with a null keyword, which stops the search in UIParseStyle. Bits are reused
// between tables, and 0x400 is both TABSTOP and, for dialogs, MODAL.
#define ZV_CONTROL_STYLES ZV_WINDOW_STYLES, {"DISABLED", 0x200}, {"INACTIVE", 0x100}, {"TABSTOP", 0x400}

const TUIStyleKeyword UI_WINDOW_STYLES[] = {ZV_WINDOW_STYLES, {nullptr, 0}};
const TUIStyleKeyword UI_CONTROL_STYLES[] = {ZV_CONTROL_STYLES, {nullptr, 0}};
const TUIStyleKeyword UI_DIALOG_STYLES[] = {ZV_CONTROL_STYLES, {"MODAL", 0x400}, {nullptr, 0}};
const TUIStyleKeyword UI_BUTTON_STYLES[] = {ZV_CONTROL_STYLES,        {"AUTOREPEAT", 0x1000000},
                                            {"TOGGLE", 0x2000000},    {"MOVETOHEAD", 0x4000000},
                                            {"DBLCLICK", 0x8000000},  {"TRISTATE", 0x10000000},
                                            {"AUTOTEXTOFFSET", 0x20000000}, {nullptr, 0}};
const TUIStyleKeyword UI_SCROLL_STYLES[] = {ZV_CONTROL_STYLES,       {"AUTOMOVE", 0x10000},   {"AUTOREPEAT", 0x20000},
                                            {"AUTODISABLE", 0x40000}, {"AUTOHIDE", 0x100000}, {"VSCROLL", 0x80000},
                                            {"HSCROLL", 0},           {nullptr, 0}};
// TIGHTSCROLL (0x280000) contains the FIXED bit (0x80000), so !TIGHTSCROLL clears FIXED too.
const TUIStyleKeyword UI_LIST_STYLES[] = {
    ZV_CONTROL_STYLES,         {"SINGLE", 0x10000},      {"ROWS", 0x20000},         {"MULTISEL", 0x40000},
    {"FIXED", 0x80000},        {"TIGHTSCROLL", 0x280000}, {"PARTIALITEM", 0x400000}, {"NOFOCUS", 0x800000},
    {"ICONONLY", 0x1000000},   {"TEXTONLY", 0x2000000},  {"AUTOCALC", 0x4000000},   {"SELIMAGE", 0x8000000},
    {"ICONSONTOP", 0x10000000}, {nullptr, 0}};
// EDIT (0x580000) includes the SELECTION and CURSOR bits, and ALIGN_CENTER is ALIGN_LEFT and
// ALIGN_RIGHT together. Clearing a combined word therefore clears its parts.
const TUIStyleKeyword UI_TEXT_STYLES[] = {
    ZV_CONTROL_STYLES,          {"SECURE", 0x10000},       {"TIGHTHSCROLL", 0x20000},   {"TIGHTVSCROLL", 0x40000},
    {"SELECTION", 0x80000},     {"CURSOR", 0x100000},      {"CURSORVISIBLE", 0x200000}, {"EDIT", 0x580000},
    {"MULTILINE", 0x800000},    {"NUMBER", 0x4000000},     {"ALIGN_LEFT", 0x1000000},   {"ALIGN_RIGHT", 0x2000000},
    {"ALIGN_CENTER", 0x3000000}, {"AUTOWIDTH", 0x8000000}, {"UNDO", 0x20000000},        {"ALLOWTAB", 0x40000000},
    {nullptr, 0}};
const TUIStyleKeyword UI_COMBO_STYLES[] = {ZV_CONTROL_STYLES,     {"EDIT", 0x400000},     {"NOLIST", 0x800000},
                                           {"NOFOCUS", 0x1000000}, {"AUTOSIZE", 0x2000000}, {nullptr, 0}};

#undef ZV_CONTROL_STYLES
#undef ZV_WINDOW_STYLES

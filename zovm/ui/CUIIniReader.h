#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zovm/gfx/TWinRect.h"
#include "zovm/ui/CUIControl.h"

class CBitmap;
class CHashIni;
class CUIIniReader;

// Values are expanded in buffers of this size; a raw value must fit it.
inline constexpr u32 UI_INI_VALUE_SIZE = 512;
// Longest names the dialog loader builds sections from.
inline constexpr u32 UI_INI_PARAMS_NAME = 32;
inline constexpr u32 UI_INI_OBJECTS_NAME = 55;
// Constants expanded within one value before the value counts as a cycle.
inline constexpr u32 UI_INI_MAX_SUBSTITUTIONS = 256;

// A style keyword and its bits; tables end with a null keyword.
struct TUIStyleKeyword {
  const char* keyword;
  u32 value;
};

// Reads the control of the reader's current section. With *window null it
// creates a control of its own class under parent and stores it there;
// otherwise it reads into the given window.
using TUIControlReader = TErrorId (*)(CWindow** window, CWindow* parent, CUIIniReader* reader);

// One record of a control-type table; a table ends with an all-null record.
struct TUIControlType {
  const char* keyword;
  TUIControlReader reader;
  TUIDestroyCallback release;  // the destroy callback of controls it made; may be null
  const TUIStyleKeyword* styles;
};

// The values a load recorded (the expanded text of every value that used a
// constant or an expression), by section and key without regard to case.
// They live as long as the load, beside the INI file.
class CUIIniRecord {
 public:
  const char* Get(const char* section, const char* key) const;
  void Set(const char* section, const char* key, const char* value);

 private:
  static std::string Name(const char* section, const char* key);
  std::map<std::string, std::string> values;
};

// Where a load went wrong: the section and key, and the error word.
struct TUIIniFault {
  TErrorId error = nullptr;
  std::string section;
  std::string key;
  std::string detail;  // what was wrong, in words
};

// The cursor through a dialog file: the INI file (not owned), the current
// section and its template, the constants section and its template. Template
// files of other INI files come from g_ResourceCache; the reader holds the
// last few it used until it closes, so the sections of a dialog that share a
// template file load it once. Main thread only; one load at a time.
class CUIIniReader {
 public:
  // Errors of choosing the sections are not reported here: an unusable
  // section shows as an error of the first GetString. record (not owned)
  // keeps the recorded values; null gives the reader a store of its own.
  CUIIniReader(CHashIni* ini, const char* params, const char* section, CUIIniRecord* record = nullptr);
  ~CUIIniReader();
  CUIIniReader(const CUIIniReader&) = delete;
  CUIIniReader& operator=(const CUIIniReader&) = delete;

  // Gives the template files back to the resource cache.
  void Close();
  // Null or empty: no constants. NOTFOUND for a missing section or template
  // section, the cache's error for a template file, "Unknown error" without
  // an INI file.
  [[nodiscard]] TErrorId SetParamsSection(const char* name);
  // A missing section leaves the reader where it was (NOTFOUND).
  [[nodiscard]] TErrorId SetSection(const char* name);
  // The key's value (own section, then its template) expanded into buffer
  // (size bytes; 0 means UI_INI_VALUE_SIZE). NOTFOUND, "Unknown error"
  // without file or section, BUFFERTOOSMALL for a value that does not fit,
  // INVALIDFORMAT for a bad expression or a constant cycle; such failures
  // are noted as the reader's fault.
  [[nodiscard]] TErrorId GetString(const char* key, char* buffer, u32 size);
  // Constants, then expressions, in place.
  [[nodiscard]] TErrorId ExpandValue(char* buffer, u32 size);
  [[nodiscard]] TErrorId EvalExpression(const char* text, i32* result);

  // Notes the first failure of the current control (key null: the section).
  void Fail(const char* key, TErrorId error, const char* detail);
  // The fault noted since the last ClearFault.
  const TUIIniFault& GetFault() const { return fault; }
  void ClearFault() { fault = TUIIniFault{}; }

  CHashIni* ini{nullptr};
  const char* section{nullptr};
  CHashIni* sectionTemplateIni{nullptr};
  const char* sectionTemplate{nullptr};
  const char* params{nullptr};
  CHashIni* paramsTemplateIni{nullptr};
  const char* paramsTemplate{nullptr};
  const TUIControlType* type{nullptr};
  // The section of the dialog whose controls are being made (set while
  // UICreateDialogControls runs); null outside one.
  const char* dialogSection{nullptr};
  CUIIniRecord* record{nullptr};
  // Set by a dialog's Debug key while its controls are made: values and
  // failed references are traced.
  bool debug{false};

 private:
  // Looks a key up in section or its template; null when absent.
  const char* Lookup(const char* key) const;
  // The constant's value, or null.
  const char* LookupParam(const char* name) const;
  // Reads Template of the named section and finds its template section.
  TErrorId ResolveTemplate(const char* name, bool current, CHashIni** templateIni, const char** templateSection);
  TErrorId ExpandConstants(char* buffer, u32 size);
  TErrorId ExpandExpressions(char* buffer, u32 size);
  TErrorId RectOperand(const char* function, const char* name, i32* out);
  // The template file of that name, loaded through g_ResourceCache or held
  // already; null with the cache's error, or NOTFOUND.
  TErrorId HoldTemplateFile(const char* name, CHashIni** file);

  // Template files the reader holds a cache reference to, least recently
  // loaded first; at most UI_INI_HELD_TEMPLATES.
  struct THeldTemplateFile {
    std::string name;
    CHashIni* file{nullptr};
  };
  static constexpr u32 UI_INI_HELD_TEMPLATES = 8;
  std::vector<THeldTemplateFile> heldTemplates;

  std::unique_ptr<CUIIniRecord> ownRecord;
  TUIIniFault fault;
  bool expanded{false};
  const char* lastTraced{nullptr};
};

// The value readers: true when the key is present and parses; the output is
// otherwise left alone (unless said). Hexadecimal needs a lower-case "0x".
bool UIIniGetInt(CUIIniReader* reader, const char* key, u32* out);
bool UIIniGetSignedInt(CUIIniReader* reader, const char* key, i32* out);
bool UIIniGetShort(CUIIniReader* reader, const char* key, i16* out);
bool UIParseUInt(const char* text, u32* out);
bool UIParseShort(const char* text, i16* out);
bool UIParseByte(const char* text, u8* out);
bool UIParsePoint(const char* text, TWinPoint* out);
// Red, green, blue into 0x00RRGGBB; the top byte is cleared first and each
// component is stored as soon as it parses.
bool UIParseColor(const char* text, u32* out);
bool UIIniGetColor(CUIIniReader* reader, const char* key, u32* out);
// Applies a style list ("TABSTOP, !HIDDEN, 0x40000") to style in place.
bool UIParseStyle(const char* list, u32* style, const TUIStyleKeyword* keywords);
// A number, or a section of the same file whose Id gives the number.
bool UIIniGetId(CUIIniReader* reader, const char* key, u32* out);
// *out is set to null, then the value is loaded from g_ResourceCache.
bool UIIniGetResource(CUIIniReader* reader, const char* key, u32 type, void** out);
// An image value "file[, x, y]": the bitmap and the see-through point.
bool UIIniGetImage(CUIIniReader* reader, const char* key, CBitmap** bitmap, TWinPoint* point);
// The next token of text (blanks skipped, up to a comma, semicolon or the
// end, one separator consumed) into buffer of size bytes (cut to fit); *rest
// receives where the next token starts. False at the end of the text.
bool UIIniNextToken(const char* text, char* buffer, u32 size, const char** rest);

// One control from the reader's current section. BADPARAMS without file,
// section or table; NOTFOUND for a missing or unknown Type; else the
// reader's result.
[[nodiscard]] TErrorId UICreateControl(CWindow** window, CWindow* parent, CUIIniReader* reader,
                                       const TUIControlType* table);
// Called after each control of a list (control null when it failed).
using TUICreateCallback = void (*)(CWindow* control, CUIIniReader* reader, TErrorId error, void* context);
// Every control named in the list section, in file order, under parent;
// the last error of the loop (a later success does not clear it).
[[nodiscard]] TErrorId UICreateControlsFromSection(CWindow* parent, CUIIniReader* reader, const char* list,
                                                   TUICreateCallback callback, void* context,
                                                   const TUIControlType* table);
// Reads the dialog's own section into dialog, then makes the controls of
// "<section> Objects". The debug flag is restored on return.
[[nodiscard]] TErrorId UICreateDialogControls(CWindow* dialog, CUIIniReader* reader, TUICreateCallback callback,
                                              void* context, const TUIControlType* table);

// The style keywords of the engine's control types.
extern const TUIStyleKeyword UI_WINDOW_STYLES[];
extern const TUIStyleKeyword UI_CONTROL_STYLES[];
extern const TUIStyleKeyword UI_DIALOG_STYLES[];
extern const TUIStyleKeyword UI_BUTTON_STYLES[];
extern const TUIStyleKeyword UI_SCROLL_STYLES[];
extern const TUIStyleKeyword UI_LIST_STYLES[];
extern const TUIStyleKeyword UI_TEXT_STYLES[];
extern const TUIStyleKeyword UI_COMBO_STYLES[];

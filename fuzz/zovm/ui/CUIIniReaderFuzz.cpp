// Reads bytes as a dialog file and expands every value of every section
// with the file's first section as constants, then makes the controls of
// the first section's Objects list (no resource cache: pictures and fonts
// are missing, so the readers' failure paths run). Expansion must stay
// within its buffer and end, whatever the constants and expressions say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUIIniTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CHashIni ini(7, 13);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  TIniSection* first = ini.GetFirstSection();
  if (!first) return 0;
  const char* params = CHashIni::GetSectionName(first);
  CUIIniReader reader(&ini, params, params);
  for (TIniSection* s = first; s; s = CHashIni::GetNext(s)) {
    if (reader.SetSection(CHashIni::GetSectionName(s))) continue;
    for (TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      const char* key = CHashIni::GetKeyName(k);
      if (!*key) continue;
      char value[UI_INI_VALUE_SIZE];
      if (reader.GetString(key, value, sizeof value) == nullptr && std::strlen(value) >= sizeof value) std::abort();
      u32 style = 0;
      (void)UIParseStyle(value, &style, UI_TEXT_STYLES);
    }
  }
  CWindow parent(nullptr, nullptr, WS_VISIBLE);
  if (reader.SetSection(params) == nullptr) (void)UICreateDialogControls(&parent, &reader, nullptr, nullptr, g_UIControlTypes);
  reader.Close();
  return 0;
}

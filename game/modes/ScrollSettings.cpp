/*
 * Overrides the scroll settings with the numbers found in the constants, then rounds them so that
 * steps stay aligned; the rounding runs even when no constants are given.
 */
#include "game/modes/ScrollSettings.h"

#include "zovm/file/CHashIni.h"
#include "zovm/base/SyncGuard.h"

TVXScrollSettings g_ScrollSettings;

namespace {

constexpr char SCROLL_SECTION[] = "Scroll";
constexpr i32 ALIGNMENT_UNIT = 4;

void ReadKey(const CHashIni& ini, const char* key, i32& value) {
  i32 read = 0;
  if (!ini.GetInt(SCROLL_SECTION, key, read)) value = read;
}

}  // namespace

void ReadScrollSettings(const CHashIni* constants, TVXScrollSettings& settings) {
  if (constants) {
    ReadKey(*constants, "ScrollStepMax", settings.stepMax);
    ReadKey(*constants, "ScrollRefresh", settings.refresh);
    ReadKey(*constants, "BorderWidth", settings.borderWidth);
    ReadKey(*constants, "ScrollDelay", settings.delay);
    ReadKey(*constants, "StepAlignment", settings.alignment);
    ReadKey(*constants, "ScrollSpeed", settings.speed);
  }
  // The alignment is settled first because the step is rounded by it: 18 becomes 16, and a stepMax
  // of 70 then becomes 64. Its floor of 4 keeps the modulo below from dividing by zero.
  settings.alignment -= settings.alignment % ALIGNMENT_UNIT;
  if (settings.alignment < ALIGNMENT_UNIT) settings.alignment = ALIGNMENT_UNIT;
  settings.stepMax -= settings.stepMax % settings.alignment;
  if (settings.stepMax < settings.alignment) settings.stepMax = settings.alignment;
}

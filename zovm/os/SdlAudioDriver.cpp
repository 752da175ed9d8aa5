/*
 * Detects SDL's soundless driver by name, ignoring case; no name means not silent.
 */
#include "zovm/os/SdlAudioDriver.h"

#include <SDL.h>

bool SdlAudioIsSilent() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver) driver = SDL_getenv("SDL_AUDIODRIVER");
  return driver && SDL_strcasecmp(driver, "dummy") == 0;
}

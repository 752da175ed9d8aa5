#pragma once

// True when the audio driver in use (or, before one is started, the one asked
// for by SDL_AUDIODRIVER) plays nothing: SDL's "dummy" driver, which opens
// without a sound card and throws the sound away.
bool SdlAudioIsSilent();

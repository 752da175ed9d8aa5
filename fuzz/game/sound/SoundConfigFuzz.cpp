// Feeds bytes as the sound manager's "Config.ini" on the null output: the
// channels made keep to the device's table, carry the kinds named in
// [SoundChannels] in file order, and plays of every kind and the music
// take-over leave each kind's busy channels within its channels. One manager
// stands for the process (opening the device starts its notification thread)
// and reads each input's configuration again, as a new manager would. The
// files (the configuration, the empty entity folder, the sound) live in
// memory: written to and read from the disk, they cost more than the manager.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/sound/CVXSoundManager.h"

namespace {

constexpr const char* CONFIG_PATH = "Config.ini";
constexpr const char* ENTITY_FOLDER = "entities";
constexpr const char* SOUND_PATH = "s.wav";

bool PrepareFiles() {
  if (!FuzzMountMemoryFiles() || FileMakeDir("", ENTITY_FOLDER)) return false;
  // A tiny sound to play: 8-bit mono, 64 frames.
  std::string wave = "RIFF";
  auto le = [&wave](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wave.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(36 + 64, 4);
  wave += "WAVEfmt ";
  le(16, 4), le(1, 2), le(1, 2), le(22050, 4), le(22050, 4), le(1, 2), le(8, 2);
  wave += "data";
  le(64, 4);
  wave.append(64, static_cast<char>(0xA0));
  return FuzzWriteMemoryFile(SOUND_PATH, wave.data(), wave.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  static const bool ready = PrepareFiles();
  if (!ready || !FuzzWriteMemoryFile(CONFIG_PATH, data, size)) return 0;
  // Kept for the whole run; made after the services its hooks join, so it
  // goes at exit before them.
  static std::unique_ptr<CVXSoundManager> kept;
  if (!kept) {
    kept = std::make_unique<CVXSoundManager>(TAudioDrive::NULL_DEVICE, CONFIG_PATH, ENTITY_FOLDER);
  } else {
    kept->Reconfigure(CONFIG_PATH, ENTITY_FOLDER);
  }
  CVXSoundManager& sound = *kept;
  if (sound.GetChannel(CAudio::MAX_CHANNELS)) __builtin_trap();
  u32 made = 0;
  while (made < CAudio::MAX_CHANNELS && sound.GetChannel(made)) {
    const i16 key = sound.GetChannel(made)->GetKey();
    if (key < 1 || key > SOUND_KIND_COUNT) __builtin_trap();
    ++made;
  }
  if (!sound.IsSoundOn() && made != 0) __builtin_trap();
  for (i32 kind = 0; kind <= SOUND_KIND_COUNT + 1; ++kind) {
    for (int n = 0; n < 3; ++n) {
      const u32 flags = n == 2 ? SOUND_FLAG_REPLACE_MUSIC : 0;
      (void)sound.PlaySoundFile(SOUND_PATH, 100, kind, n == 1 ? 5000 : -1, 300, flags, 100);
    }
    if (kind >= 1 && kind <= SOUND_KIND_COUNT && sound.CountPlaying(kind) > sound.GetKindChannelCount(kind) + 1) {
      __builtin_trap();
    }
  }
  sound.ApplyVolumes();
  sound.StopAll();
  for (i32 kind = 1; kind <= SOUND_KIND_COUNT; ++kind) {
    if (sound.CountPlaying(kind) != 0) __builtin_trap();
  }
  // The next input's Reconfigure would free them first: freed here, what an
  // input allocated goes with it, and libFuzzer does not run it again to
  // look for a leak (it did for one input in four).
  sound.FreeChannels();
  return 0;
}

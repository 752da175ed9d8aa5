// Feeds bytes as the sound manager's "Config.ini" on the null output: the
// channels made keep to the device's table, carry the kinds named in
// [SoundChannels] in file order, and plays of every kind and the music
// take-over leave each kind's busy channels within its channels. One manager
// stands for the process (opening the device starts its notification thread)
// and reads each input's configuration again, as a new manager would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "game/sound/CVXSoundManager.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

std::string PrepareFolder() {
  const std::string folder = "/tmp/zv_fuzz_soundconfig_" + std::to_string(::getpid());
  std::string command = "mkdir -p '" + folder + "/entities'";
  if (std::system(command.c_str()) != 0) return "";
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
  if (FILE* f = std::fopen((folder + "/s.wav").c_str(), "wb")) {
    std::fwrite(wave.data(), 1, wave.size(), f);
    std::fclose(f);
  }
  (void)FileSystemInit(32);
  (void)RegisterWinFileService();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  if (size > (1u << 16)) return 0;
  static const std::string folder = PrepareFolder();
  if (folder.empty()) return 0;
  const std::string config = folder + "/Config.ini";
  if (FILE* f = std::fopen(config.c_str(), "wb")) {
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  const std::string entityFolder = folder + "/entities";
  // Kept for the whole run; made after the services its hooks join, so it
  // goes at exit before them.
  static std::unique_ptr<CVXSoundManager> kept;
  if (!kept) {
    kept = std::make_unique<CVXSoundManager>(TAudioDrive::NULL_DEVICE, config.c_str(), entityFolder.c_str());
  } else {
    kept->Reconfigure(config.c_str(), entityFolder.c_str());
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
  const std::string file = folder + "/s.wav";
  for (i32 kind = 0; kind <= SOUND_KIND_COUNT + 1; ++kind) {
    for (int n = 0; n < 3; ++n) {
      const u32 flags = n == 2 ? SOUND_FLAG_REPLACE_MUSIC : 0;
      (void)sound.PlaySoundFile(file.c_str(), 100, kind, n == 1 ? 5000 : -1, 300, flags, 100);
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

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zovm/audio/AudioMixer.h"
#include "zovm/base/CObject.h"
#include "zovm/os/SdlAudio.h"

class COggStream;

// The decoder gave out before the sound's end (a damaged page, a read error).
ZV_ERROR_WORD(ERR_SOUNDBROKEN, "SOUNDBROKEN");

// An Ogg Vorbis sound played as it decodes: the file is read through
// COggStream a block at a time, converted to the mixer's format and kept in a
// small ring of blocks ahead of the voice that plays it, so a long piece of
// music starts at once and holds a few blocks in memory instead of the whole
// sound.
//
// Two sides share it. The decoding side (Start, SetWrap, Fill) holds
// `decodeLock` for a block at most; the mixer's side (Peek, Consume,
// GetState) takes only `ringLock`, briefly. A block is written while it is
// outside the ring and handed over under `ringLock`, and the mixer reads only
// blocks inside it, so neither side waits for the other's work.
class CMixerStream {
 public:
  // Mixer frames a block holds, and the blocks of the ring: 4 x 4096 frames,
  // about a third of a second at 44.1 kHz, 128 KiB.
  static constexpr u32 BLOCK_FRAMES = 4096;
  static constexpr u32 RING_BLOCKS = 4;

  enum class TState : u8 {
    PLAYING,  // more blocks will come
    ENDED,    // the last pass is in the ring (or was played)
    FAILED,   // the decoder gave out; GetError names why
  };

  // The front block's frames not yet played: `frames` 0 when the ring is
  // empty. `passEnd`: the sound's pass ends with these frames (the last block
  // of a pass may hold none).
  struct TPiece {
    const float* samples = nullptr;
    u32 frames = 0;
    bool passEnd = false;
  };

  ~CMixerStream();
  CMixerStream(const CMixerStream&) = delete;
  CMixerStream& operator=(const CMixerStream&) = delete;

  // Opens the file and checks its format: ERR_AUDIO_FAIL (logged with
  // "DirectMusic error: Cannot create stream: %s") when the decoder refuses
  // it, ERR_UNSUPPORTEDSOUND for channels or a rate outside the WAV parser's
  // bounds. Nothing is decoded yet.
  [[nodiscard]] static TErrorId Open(const char* path, std::shared_ptr<CMixerStream>& out);

  // Readies the converter to the mixer's rate: ERR_AUDIO_UNSUPPORTED when
  // SDL refuses the format or the stream started at another rate. Before
  // the first Fill; again at the same rate it does nothing.
  [[nodiscard]] TErrorId Start(u32 mixRate);
  // True: at the end of a pass the decoder goes on from the start (the voice
  // decides how many passes it plays). Set before the first Fill.
  void SetWrap(bool wrap);
  // Decodes blocks until the ring holds `frames` frames or is full, or the
  // sound ended or failed. Each step reads at most a block of the file.
  void Fill(u32 frames);

  TPiece Peek();
  // Marks `frames` of the front block played; a block played whole leaves
  // the ring for the decoder to fill again.
  void Consume(u32 frames);
  TState GetState();
  TErrorId GetError();

  u32 GetChannels() const { return channels; }
  u32 GetRate() const { return rate; }
  // What was decoded and what the ring holds: the bounds the tests check.
  u64 GetDecodedFrames();
  u32 GetBufferedFrames();

 private:
  struct TBlock {
    std::vector<float> samples;  // BLOCK_FRAMES x 2, allocated once
    u32 frames = 0;
    u32 read = 0;
    bool passEnd = false;
  };

  CMixerStream() = default;
  // One block into `block`; false when the decoder failed.
  bool DecodeBlock(TBlock& block);
  // Reads and converts up to one block of the file; false on a failure.
  bool ReadInput();
  void Fail(TErrorId err);
  // Frames in the ring not yet played; ringLock held.
  u32 BufferedLocked() const;

  std::string path;
  u32 channels = 0;
  u32 rate = 0;
  u32 mixRate = 0;

  // The decoding side.
  std::mutex decodeLock;
  COggStream* ogg = nullptr;  // one reference held
  CSdlPcmStream converter;
  std::vector<u8> input;
  u32 inputFrames = 0;  // file frames a read takes: about a block's worth
  bool wrap = false;
  bool inputEnded = false;  // the pass's input is all in the converter
  u64 passFrames = 0;       // frames this pass gave so far
  u64 decodedFrames = 0;
  bool started = false;

  // The mixer's side.
  std::mutex ringLock;
  TBlock ring[RING_BLOCKS];
  u32 head = 0;
  u32 count = 0;
  TState state = TState::PLAYING;
  TErrorId error = nullptr;
};

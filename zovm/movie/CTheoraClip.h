#pragma once

#include <memory>
#include <vector>

#include "zovm/base/CObject.h"

ZV_ERROR_WORD(ERR_MOVIE_NOVIDEO, "NOVIDEO");
ZV_ERROR_WORD(ERR_MOVIE_TOOLARGE, "MOVIETOOLARGE");

// Interleaved 16-bit PCM of a clip's sound track.
struct TClipSound {
  u32 channels = 0;
  u32 rate = 0;
  std::vector<i16> samples;
};

// An Ogg file with a Theora video stream and, optionally, a Vorbis sound
// stream. Open demultiplexes the whole file and decodes the sound at once;
// frames are decoded one by one and converted into 5-5-5 pixels (bit 15
// clear), top row first. Bytes from outside are checked throughout: a
// damaged packet ends the clip where it breaks.
class CTheoraClip {
 public:
  // Pictures larger than this on either side are refused.
  static constexpr u32 MAX_SIDE = 4096;
  // Files above this size are refused before they are read.
  static constexpr u32 MAX_FILE_BYTES = 256u << 20;
  // Sound tracks longer than this are cut (seconds).
  static constexpr u32 MAX_SOUND_SECONDS = 3600;

  CTheoraClip();
  ~CTheoraClip();
  CTheoraClip(const CTheoraClip&) = delete;
  CTheoraClip& operator=(const CTheoraClip&) = delete;

  // Reads the file through the file API. 0, the file's error, NOVIDEO (no
  // Theora stream with complete headers), MOVIETOOLARGE.
  [[nodiscard]] TErrorId Open(const char* path);
  // The same over bytes in memory (copied).
  [[nodiscard]] TErrorId OpenBytes(const u8* data, u32 size);

  u32 GetWidth() const { return width; }
  u32 GetHeight() const { return height; }
  // Frames per second as a fraction (never 0 / 0).
  u32 GetRateNumerator() const { return rateNumerator; }
  u32 GetRateDenominator() const { return rateDenominator; }
  // Video packets found, a frame each (some may repeat the last picture).
  u32 GetFrameCount() const { return static_cast<u32>(packets.size()); }
  // Milliseconds from the start at which frame `index` is due.
  u32 FrameTime(u32 index) const;
  // The whole length in milliseconds.
  u32 GetDuration() const { return FrameTime(GetFrameCount()); }
  const TClipSound& GetSound() const { return sound; }

  // Decodes the next frame; with `convert` its picture is turned into
  // GetPixels. False when no frame is left or a packet cannot be decoded
  // (the clip then counts as ended).
  bool DecodeNext(bool convert);
  // Frames decoded so far.
  u32 GetDecoded() const { return decoded; }
  // GetWidth() * GetHeight() pixels, 5-5-5; black before the first frame.
  const u16* GetPixels() const { return pixels.data(); }
  // Starts again from the first frame.
  void Rewind();

 private:
  struct TDecoder;
  struct TPacketRef {
    u32 offset = 0;
    u32 size = 0;
  };
  TErrorId Demux();
  void ConvertFrame();

  std::vector<u8> bytes;
  std::vector<u8> packetBytes;
  std::vector<TPacketRef> packets;
  std::vector<u16> pixels;
  TClipSound sound;
  std::unique_ptr<TDecoder> decoder;
  u32 width = 0;
  u32 height = 0;
  u32 rateNumerator = 25;
  u32 rateDenominator = 1;
  u32 decoded = 0;
  bool broken = false;
};

// The picture rectangle for a video of w x h in an area of W x H: the whole
// width or the whole height, keeping the video's proportions, centred.
struct TMovieFit {
  i32 x = 0;
  i32 y = 0;
  i32 width = 0;
  i32 height = 0;
};
TMovieFit FitMovie(i32 areaWidth, i32 areaHeight, i32 videoWidth, i32 videoHeight);

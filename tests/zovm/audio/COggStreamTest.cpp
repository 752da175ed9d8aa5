#include "zovm/audio/COggStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests/support/TempDir.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "tools/zsnd/OggEncode.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/os/CriticalSection.h"
#include "zovm/os/DebugOutput.h"

namespace {

// tune.ogg: one second and a quarter of two sines, stereo, 22,050 Hz.
constexpr u32 TUNE_FRAMES = 55125;
constexpr u32 TUNE_ALIGN = 4;
constexpr u32 TUNE_SIZE = 44 + TUNE_FRAMES * TUNE_ALIGN;

const u8 TUNE_HEADER[44] = {
    'R', 'I', 'F', 'F', 0x78, 0x5D, 0x03, 0x00,  // data size + 36 = 220536
    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',      //
    16, 0, 0, 0, 1, 0, 2, 0,                     // PCM, two channels
    0x22, 0x56, 0, 0, 0x88, 0x58, 0x01, 0x00,    // 22050 Hz, 88200 bytes a second
    4, 0, 16, 0, 'd', 'a', 't', 'a',             // block align 4, 16 bits
    0x54, 0x5D, 0x03, 0x00,                      // data size 220500
};

class OggStreamTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    stream = new COggStream(SoundFixture("tune.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
    stream->AddRef();
    ASSERT_TRUE(stream->IsOpen());
    // The whole image in one read: what every smaller read must agree with.
    image = ReadToEnd(*stream, TUNE_SIZE);
    ASSERT_EQ(image.size(), TUNE_SIZE);
    SeekTo(*stream, 0);
  }
  void TearDown() override {
    EXPECT_EQ(stream->Release(), 0u);
    FileSystemTest::TearDown();
  }
  std::vector<u8> Slice(u32 at, u32 length) const {
    return std::vector<u8>(image.begin() + at, image.begin() + at + length);
  }

  COggStream* stream = nullptr;
  std::vector<u8> image;
};

TEST_F(OggStreamTest, PresentsTheSoundAsAWaveImage) {
  EXPECT_EQ(stream->GetFrameCount(), TUNE_FRAMES);
  EXPECT_EQ(stream->GetBlockAlign(), TUNE_ALIGN);
  EXPECT_EQ(stream->GetSize(), TUNE_SIZE);
  EXPECT_EQ(Slice(0, 44), std::vector<u8>(std::begin(TUNE_HEADER), std::end(TUNE_HEADER)));
  // The left channel is a 440 Hz sine of amplitude 8000: after the first
  // tenth of a second the decoded wave stays near it.
  double error = 0;
  for (u32 frame = 2205; frame < 2205 + 1000; ++frame) {
    const double want = 8000 * std::sin(2 * M_PI * 440 * frame / 22050.0);
    error += std::abs(little_endian::GetI16(&image[44 + frame * 4]) - want);
  }
  EXPECT_LT(error / 1000, 400.0);
}

TEST_F(OggStreamTest, ReadsAcrossHeaderAndSound) {
  struct Case {
    const char* name;
    u32 at;
    u32 length;
  };
  const Case cases[] = {
      {"10 header bytes at 0", 0, 10},
      {"the whole header", 0, 44},
      {"the last header byte", 43, 1},
      {"the data size and 96 sound bytes at 40", 40, 100},
      {"sound at the first frame", 44, 64},
      {"sound inside a frame", 44 + 4 * 1000 + 3, 33},
      {"a long run in the middle", 44 + 4 * 20000, 4 * 10000},
      {"up to the exact end", TUNE_SIZE - 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekTo(*stream, c.at);
    std::vector<u8> got(c.length);
    u32 done = 0;
    EXPECT_EQ(stream->Read(got.data(), c.length, &done), S_OK);
    EXPECT_EQ(done, c.length);
    EXPECT_EQ(got, Slice(c.at, c.length));
    EXPECT_EQ(stream->GetPosition(), c.at + c.length);
  }
}

TEST_F(OggStreamTest, ReadsInPiecesOfAnySize) {
  // Pieces that end inside frames, in the header and across its end: joined,
  // they are the image.
  const u32 pieces[] = {1, 3, 7, 44, 2, 5, 4096, 9, 1};
  std::vector<u8> joined;
  u32 next = 0;
  while (joined.size() < TUNE_SIZE) {
    const u32 left = TUNE_SIZE - static_cast<u32>(joined.size());
    const u32 length = std::min(pieces[next++ % std::size(pieces)], left);
    std::vector<u8> piece(length);
    u32 done = 0;
    ASSERT_EQ(stream->Read(piece.data(), length, &done), S_OK) << joined.size();
    joined.insert(joined.end(), piece.begin(), piece.begin() + done);
  }
  EXPECT_EQ(joined, image);
}

TEST_F(OggStreamTest, ShortReadsAtTheEndFailWithTheCountRead) {
  struct Case {
    const char* name;
    u32 at;
    u32 length;
    u32 wantDone;
  };
  const Case cases[] = {
      {"at the exact end", TUNE_SIZE, 10, 0},
      {"across the end", TUNE_SIZE - 10, 20, 10},
      {"from inside the header past the end", 20, TUNE_SIZE, TUNE_SIZE - 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekTo(*stream, c.at);
    std::vector<u8> got(c.length);
    u32 done = 12345;
    EXPECT_EQ(stream->Read(got.data(), c.length, &done), E_FAIL);
    ASSERT_EQ(done, c.wantDone);
    got.resize(done);
    EXPECT_EQ(got, Slice(c.at, c.wantDone));
  }
  // Once at the end, every later read fails with nothing.
  u8 byte = 0;
  u32 done = 1;
  EXPECT_EQ(stream->Read(&byte, 1, &done), E_FAIL);
  EXPECT_EQ(done, 0u);
}

TEST_F(OggStreamTest, SeeksFromEachOriginUpToTheEnd) {
  struct Case {
    const char* name;
    u32 start;
    i64 move;
    u32 origin;
    TStreamResult want;
    u32 wantPosition;  // also where a failed seek leaves the stream
  };
  const Case cases[] = {
      {"to the end", 0, TUNE_SIZE, STREAM_SEEK_SET, S_OK, TUNE_SIZE},
      {"one block past the end", 0, TUNE_SIZE + TUNE_ALIGN, STREAM_SEEK_SET, E_FAIL, 0},
      {"one byte past the end", 100, TUNE_SIZE + 1, STREAM_SEEK_SET, E_FAIL, 100},
      {"end, move 0", 0, 0, STREAM_SEEK_END, S_OK, TUNE_SIZE},
      {"end, move -100", 0, -100, STREAM_SEEK_END, S_OK, TUNE_SIZE - 100},
      {"end, move 4", 0, 4, STREAM_SEEK_END, E_FAIL, 0},
      {"current forward", 1000, 24, STREAM_SEEK_CUR, S_OK, 1024},
      {"current back into the header", 1000, -990, STREAM_SEEK_CUR, S_OK, 10},
      {"before the start", 50, -51, STREAM_SEEK_CUR, E_FAIL, 50},
      {"only the low 32 bits count", 0, (i64{1} << 32) + 44, STREAM_SEEK_SET, S_OK, 44},
      {"unknown origin", 60, 0, 3, E_FAIL, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeekTo(*stream, c.start);
    u64 reached = 777;
    EXPECT_EQ(stream->Seek(c.move, c.origin, &reached), c.want);
    EXPECT_EQ(stream->GetPosition(), c.wantPosition);
    if (c.want == S_OK) {
      EXPECT_EQ(reached, c.wantPosition);
    }
    // Wherever the stream stands, reading goes on from there with the image's bytes.
    if (c.wantPosition + 8 <= TUNE_SIZE) {
      std::vector<u8> got(8);
      u32 done = 0;
      EXPECT_EQ(stream->Read(got.data(), 8, &done), S_OK);
      EXPECT_EQ(got, Slice(c.wantPosition, 8));
    }
  }
}

TEST_F(OggStreamTest, ClonesStandWhereTheOriginalStands) {
  for (u32 at : {0u, 30u, 44u, 44u + 4 * 30000 + 2, TUNE_SIZE}) {
    SCOPED_TRACE(at);
    SeekTo(*stream, at);
    IByteStream* clone = reinterpret_cast<IByteStream*>(1);
    ASSERT_EQ(stream->Clone(&clone), S_OK);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(static_cast<COggStream*>(clone)->GetPosition(), at);
    const u32 length = TUNE_SIZE - at < 64 ? TUNE_SIZE - at : 64;
    EXPECT_EQ(ReadToEnd(*clone, length), Slice(at, length));
    // The clone holds its own reference and its own decoder.
    EXPECT_EQ(clone->Release(), 0u);
  }
}

TEST_F(OggStreamTest, CountsReferencesUnderItsOwnLock) {
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
  // Two threads taking and dropping references at once end where they began.
  auto churn = [this] {
    for (int i = 0; i < 2000; ++i) {
      stream->AddRef();
      stream->Release();
    }
  };
  std::thread other(churn);
  churn();
  other.join();
  EXPECT_EQ(stream->AddRef(), 2u);
  EXPECT_EQ(stream->Release(), 1u);
}

TEST_F(OggStreamTest, ThreadsShareOneStream) {
  // Each seek and each read is whole under the stream's lock: whatever the
  // other thread did in between, a read inside the image delivers its length.
  auto work = [this](u32 seed) {
    std::vector<u8> piece(64);
    for (u32 i = 0; i < 200; ++i) {
      seed = seed * 1664525u + 1013904223u;
      u64 reached = 0;
      EXPECT_EQ(stream->Seek(seed % (TUNE_SIZE / 2), STREAM_SEEK_SET, &reached), S_OK);
      u32 done = 0;
      EXPECT_EQ(stream->Read(piece.data(), 64, &done), S_OK);
      EXPECT_EQ(done, 64u);
    }
  };
  std::thread other(work, 7u);
  work(11u);
  other.join();
}

TEST_F(OggStreamTest, NeverTakesTheMemoryPoolLock) {
  // Another thread holds the memory pool's lock for as long as the stream
  // works; a stream that took that lock would wait here for ever.
  std::mutex gate;
  std::condition_variable changed;
  bool held = false;
  bool done = false;
  std::thread holder([&] {
    CCriticalSectionLock memory(g_MemoryLock);
    std::unique_lock<std::mutex> wait(gate);
    held = true;
    changed.notify_all();
    changed.wait(wait, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> wait(gate);
    changed.wait(wait, [&] { return held; });
  }
  SeekTo(*stream, 44 + 4 * 1000);
  EXPECT_EQ(ReadToEnd(*stream, 256), Slice(44 + 4 * 1000, 256));
  IByteStream* clone = nullptr;
  EXPECT_EQ(stream->Clone(&clone), S_OK);
  stream->AddRef();
  stream->Release();
  if (clone) clone->Release();
  {
    std::lock_guard<std::mutex> wake(gate);
    done = true;
  }
  changed.notify_all();
  holder.join();
}

// Captures the debugger output while alive.
class TDebugCapture {
 public:
  TDebugCapture() { previous = OsSetDebugOutputSink(&Append, this, &previousContext); }
  ~TDebugCapture() { OsSetDebugOutputSink(previous, previousContext); }
  TDebugCapture(const TDebugCapture&) = delete;
  TDebugCapture& operator=(const TDebugCapture&) = delete;
  std::string text;

 private:
  static void Append(const char* piece, void* context) { static_cast<TDebugCapture*>(context)->text += piece; }
  TDebugOutputSink previous = nullptr;
  void* previousContext = nullptr;
};

TEST_F(OggStreamTest, AReadPastTheEndIsShortWithoutAWord) {
  TDebugCapture capture;
  SeekTo(*stream, TUNE_SIZE - 2);
  u8 bytes[4];
  u32 done = 0;
  EXPECT_EQ(stream->Read(bytes, 4, &done), E_FAIL);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(capture.text, "");
}

// A file the stream cannot show, or nothing at all, makes a closed stream,
// and a closed stream refuses reads, seeks and clones instead of reaching a
// decoder that was never set up (or was already cleared).
class OggClosedStreamTest : public FileSystemTest {};

TEST_F(OggClosedStreamTest, RefusesEverythingWhenClosed) {
  TempDir dir;
  dir.Write("empty.ogg", "");
  const std::string cases[] = {
      SoundFixture("no such file.ogg"),
      SoundFixture("not_ogg.ogg"),      // a WAV file named .ogg
      SoundFixture("cut_headers.ogg"),  // ends inside the codebooks
      dir / "empty.ogg",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    TDebugCapture capture;
    auto* closed = new COggStream(path.c_str(), AUDIO_OGG_OPEN_MODE);
    TStreamRef hold(closed);
    EXPECT_FALSE(closed->IsOpen());
    u8 bytes[16];
    u32 done = 9;
    EXPECT_EQ(closed->Read(bytes, sizeof bytes, &done), E_FAIL);
    EXPECT_EQ(done, 0u);
    u64 reached = 0;
    EXPECT_EQ(closed->Seek(0, STREAM_SEEK_SET, &reached), E_FAIL);
    IByteStream* clone = reinterpret_cast<IByteStream*>(1);
    EXPECT_EQ(closed->Clone(&clone), E_FAIL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(capture.text, "Bug\nBug\n");
  }
}

TEST_F(OggClosedStreamTest, FileCutMidPageShowsItsWholePages) {
  // The last page is cut: the sound ends with the page before it.
  COggStream cut(SoundFixture("cut_mid_page.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
  ASSERT_TRUE(cut.IsOpen());
  EXPECT_EQ(cut.GetFrameCount(), 48640u);
  const u32 size = cut.GetSize();
  EXPECT_EQ(ReadToEnd(cut, size).size(), size);
  u8 byte = 0;
  u32 done = 1;
  EXPECT_EQ(cut.Read(&byte, 1, &done), E_FAIL);
  EXPECT_EQ(done, 0u);
}

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection, start 0).
u32 OggPageCrc(const std::vector<u8>& bytes, size_t at, size_t length) {
  u32 crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= u32{bytes[at + i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// tune.ogg with the last page's sample position set to frames.
std::vector<u8> TuneWithLength(u64 frames) {
  std::ifstream in(SoundFixture("tune.ogg"), std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t last = 0;
  for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (std::memcmp(&bytes[at], "OggS", 4) == 0) last = at;
  }
  const size_t segments = bytes[last + 26];
  size_t length = 27 + segments;
  for (size_t i = 0; i < segments; ++i) length += bytes[last + 27 + i];
  for (int i = 0; i < 8; ++i) bytes[last + 6 + i] = static_cast<u8>(frames >> (8 * i));
  little_endian::PutU32(&bytes[last + 22], 0);
  little_endian::PutU32(&bytes[last + 22], OggPageCrc(bytes, last, length));
  return bytes;
}

TEST_F(OggClosedStreamTest, TellsTheDebuggerWhenTheDecoderEndsBeforeTheImage) {
  // The last page claims 1000 frames the packets do not hold.
  TempDir dir;
  const std::vector<u8> bytes = TuneWithLength(55125 + 1000);
  dir.Write("claims.ogg", std::string(bytes.begin(), bytes.end()));
  COggStream claims((dir / "claims.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
  ASSERT_TRUE(claims.IsOpen());
  TDebugCapture capture;
  std::vector<u8> image(claims.GetSize());
  u32 done = 0;
  EXPECT_EQ(claims.Read(image.data(), claims.GetSize(), &done), E_FAIL);
  EXPECT_LT(done, claims.GetSize());
  EXPECT_EQ(capture.text, "BUg\n");
}

TEST_F(OggClosedStreamTest, RefusesAnImagePastFourGigabytes) {
  // Two channels: four bytes a frame, after the 44-byte header.
  const u64 mostFrames = (0xFFFFFFFFull - 44) / 4;
  struct Case {
    const char* name;
    u64 frames;
    bool wantOpen;
  };
  const Case cases[] = {
      {"the longest image", mostFrames, true},
      {"one frame more", mostFrames + 1, false},
      {"past 32 bits of frames", (u64{1} << 32) + 100, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> bytes = TuneWithLength(c.frames);
    dir.Write("long.ogg", std::string(bytes.begin(), bytes.end()));
    COggStream longer((dir / "long.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
    EXPECT_EQ(longer.IsOpen(), c.wantOpen);
    if (c.wantOpen) {
      EXPECT_EQ(longer.GetSize(), 0xFFFFFFFFu - 3);
    }
  }
}

TEST_F(OggClosedStreamTest, DecodesWhatTheEncoderMade) {
  // Half a second of a mono 1 kHz sine at 48 kHz through our encoder and back.
  constexpr u32 frames = 24000;
  std::vector<i16> pcm(frames);
  for (u32 i = 0; i < frames; ++i) pcm[i] = static_cast<i16>(std::lround(10000 * std::sin(2 * M_PI * 1000 * i / 48000.0)));
  TOggEncodeParams params;
  params.channels = 1;
  params.rate = 48000;
  std::vector<u8> ogg;
  ASSERT_EQ(OggEncodePcm16(pcm.data(), frames, params, ogg), nullptr);
  std::vector<u8> again;
  ASSERT_EQ(OggEncodePcm16(pcm.data(), frames, params, again), nullptr);
  EXPECT_EQ(ogg, again);  // reproducible output

  TempDir dir;
  dir.Write("sine.ogg", std::string(ogg.begin(), ogg.end()));
  COggStream decoded((dir / "sine.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
  ASSERT_TRUE(decoded.IsOpen());
  EXPECT_EQ(decoded.GetFrameCount(), frames);
  EXPECT_EQ(decoded.GetBlockAlign(), 2u);
  const std::vector<u8> image = ReadToEnd(decoded, decoded.GetSize());
  ASSERT_EQ(image.size(), 44 + 2 * frames);
  EXPECT_EQ(little_endian::GetU32(&image[24]), 48000u);
  double error = 0;
  for (u32 i = 4800; i < 19200; ++i) error += std::abs(little_endian::GetI16(&image[44 + 2 * i]) - pcm[i]);
  EXPECT_LT(error / 14400, 300.0);
}

// Quarter-second sines through our encoder.
std::vector<u8> EncodedSine(u16 channels, u32 rate, u32 serial) {
  const u32 frames = rate / 4;
  std::vector<i16> pcm(size_t{frames} * channels);
  const double step = 0.02 * serial;
  for (u32 i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<i16>(std::lround(6000 * std::sin(i * step)));
  TOggEncodeParams params;
  params.channels = channels;
  params.rate = rate;
  params.serial = serial;
  std::vector<u8> ogg;
  EXPECT_EQ(OggEncodePcm16(pcm.data(), frames, params, ogg), nullptr);
  return ogg;
}

TEST_F(OggClosedStreamTest, ChainedFilesNeedOneFormat) {
  // A chained file is its links one after the other. The header can announce
  // one format only, so links that differ make a closed stream.
  struct Case {
    const char* name;
    u16 secondChannels;
    u32 secondRate;
    bool wantOpen;
  };
  const Case cases[] = {
      {"same format", 2, 22050, true},
      {"other channel count", 1, 22050, false},
      {"other rate", 2, 44100, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> first = EncodedSine(2, 22050, 1);
    const std::vector<u8> second = EncodedSine(c.secondChannels, c.secondRate, 2);
    std::vector<u8> chain = first;
    chain.insert(chain.end(), second.begin(), second.end());
    dir.Write("chain.ogg", std::string(chain.begin(), chain.end()));
    COggStream chained((dir / "chain.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
    ASSERT_EQ(chained.IsOpen(), c.wantOpen);
    if (!c.wantOpen) continue;
    // The image is the first link's sound, then the second's.
    std::vector<u8> want;
    for (const std::vector<u8>* link : {&first, &second}) {
      dir.Write("link.ogg", std::string(link->begin(), link->end()));
      COggStream alone((dir / "link.ogg").c_str(), AUDIO_OGG_OPEN_MODE);
      SeekTo(alone, 44);
      const std::vector<u8> sound = ReadToEnd(alone, alone.GetSize() - 44);
      want.insert(want.end(), sound.begin(), sound.end());
    }
    EXPECT_EQ(chained.GetFrameCount(), 2 * (22050u / 4));
    // Read from where the stream stands after opening.
    const std::vector<u8> image = ReadToEnd(chained, chained.GetSize());
    ASSERT_EQ(image.size(), 44 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin() + 44));
  }
}

TEST(OggEncode, RefusesAnEmptyFormat) {
  std::vector<u8> out{1, 2, 3};
  const i16 sample = 0;
  TOggEncodeParams noChannels;
  noChannels.channels = 0;
  TOggEncodeParams noRate;
  noRate.rate = 0;
  EXPECT_EQ(OggEncodePcm16(&sample, 1, noChannels, out), ERR_OGGENCODE);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(OggEncodePcm16(&sample, 1, noRate, out), ERR_OGGENCODE);
  EXPECT_EQ(OggEncodePcm16(nullptr, 1, TOggEncodeParams{}, out), ERR_OGGENCODE);
}

}  // namespace

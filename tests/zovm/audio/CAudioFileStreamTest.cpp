/*
 * Checks CAudioFileStream against a WAV fixture, then holds it and COggStream to the answers they
 * share through IByteStream. The read tests keep the whole file in memory and compare later reads
 * with slices of that copy, along with the position left behind. The main write test edits a
 * temporary file and reads it back. The shared tests run one body over a table of factories. A new
 * stream starts with no references, so a raw pointer needs AddRef before its first Release, while
 * TStreamRef takes that reference itself.
 */
#include "zovm/audio/CAudioFileStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "zovm/audio/COggStream.h"
#include "zovm/file/CFile.h"

namespace {

// pcm16_mono_22050.wav: 44-byte header and 100 frames of 2 bytes.
constexpr u32 WAV_SIZE = 244;

class FileStreamTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    path = SoundFixture("pcm16_mono_22050.wav");
    stream = new CAudioFileStream(path.c_str(), AUDIO_WAV_OPEN_MODE);
    // A new stream has no references yet; this one belongs to the fixture, and TearDown's Release
    // must bring the count back to 0.
    stream->AddRef();
    ASSERT_TRUE(stream->IsOpen());
    whole = ReadToEnd(*stream, WAV_SIZE);
    ASSERT_EQ(whole.size(), WAV_SIZE);
    // Reading the copy leaves the position at 244, so rewind before the test body starts.
    SeekTo(*stream, 0);
  }
  void TearDown() override {
    EXPECT_EQ(stream->Release(), 0u);
    FileSystemTest::TearDown();
  }
  // No bounds check: at + length must stay within the 244 bytes read in SetUp.
  std::vector<u8> Slice(u32 at, u32 length) const {
    return std::vector<u8>(whole.begin() + at, whole.begin() + at + length);
  }

  std::string path;
  CAudioFileStream* stream = nullptr;
  std::vector<u8> whole;
};

TEST_F(FileStreamTest, ReadsAndSeeksLikeTheFile) {
  struct Case {
    const char* name;
    i64 move;
    u32 origin;
    u32 length;
    TStreamResult want;
    u32 wantAt;
    u32 wantDone;
  };
  // One row traced: -5 from the end lands at 239, ten bytes are asked for, five arrive, the result
  // is E_FAIL and the position ends at 244.
  const Case cases[] = {
      {"the header at 0", 0, STREAM_SEEK_SET, 12, S_OK, 0, 12},
      {"the data size at 40", 40, STREAM_SEEK_SET, 8, S_OK, 40, 8},
      {"up to the exact end", -10, STREAM_SEEK_END, 10, S_OK, WAV_SIZE - 10, 10},
      {"across the end: E_FAIL with the count read", -5, STREAM_SEEK_END, 10, E_FAIL, WAV_SIZE - 5, 5},
      {"at the end", 0, STREAM_SEEK_END, 4, E_FAIL, WAV_SIZE, 0},
      {"from the current position", 20, STREAM_SEEK_CUR, 4, S_OK, 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewind first, or the row relative to the current position would count from where the
    // previous row stopped.
    SeekTo(*stream, 0);
    EXPECT_EQ(SeekTo(*stream, c.move, c.origin), c.wantAt);
    std::vector<u8> got(c.length);
    // A value no row expects, so a Read that leaves the count unset is noticed even where 0 is
    // wanted.
    u32 done = 999;
    EXPECT_EQ(stream->Read(got.data(), c.length, &done), c.want);
    ASSERT_EQ(done, c.wantDone);
    got.resize(done);
    EXPECT_EQ(got, Slice(c.wantAt, c.wantDone));
    EXPECT_EQ(stream->GetPosition(), c.wantAt + c.wantDone);
  }
}

TEST_F(FileStreamTest, ClonesAtItsPosition) {
  SeekTo(*stream, 100);
  IByteStream* clone = nullptr;
  ASSERT_EQ(stream->Clone(&clone), S_OK);
  EXPECT_EQ(static_cast<CAudioFileStream*>(clone)->GetPosition(), 100u);
  EXPECT_EQ(ReadToEnd(*clone, 20), Slice(100, 20));
  // Each stream keeps its own position.
  EXPECT_EQ(ReadToEnd(*stream, 4), Slice(100, 4));
  // Clone hands over one reference, so a single Release destroys the copy.
  EXPECT_EQ(clone->Release(), 0u);
}

class FileStreamWriteTest : public FileSystemTest {};

TEST_F(FileStreamWriteTest, WritesCutsAndCopies) {
  TempDir dir;
  dir.Write("target.bin", "0123456789");
  const std::string target = dir / "target.bin";
  TStreamRef out(new CAudioFileStream(target.c_str(), FILE_MODE_EDIT_SHARED));
  SeekTo(*out, 4);
  u32 done = 0;
  EXPECT_EQ(out->Write("ab", 2, &done), S_OK);
  EXPECT_EQ(done, 2u);
  // The file now reads 0123ab67. The write stopped at 6, yet the copy below lands at 8, the new
  // end, as the final text shows.
  EXPECT_EQ(out->SetSize(8), S_OK);
  // CopyTo moves what the source has, however much is asked for.
  TStreamRef in(new CAudioFileStream(SoundFixture("pcm8_mono_11025.wav").c_str(), AUDIO_WAV_OPEN_MODE));
  SeekTo(*in, 0);
  u64 read = 0;
  u64 written = 0;
  EXPECT_EQ(in->CopyTo(out.get(), 1000000, &read, &written), S_OK);
  EXPECT_EQ(read, 144u);
  EXPECT_EQ(written, 144u);
  TStreamStat stat;
  EXPECT_EQ(out->Stat(&stat, STREAM_STAT_NONAME), S_OK);
  EXPECT_EQ(stat.size, 8u + 144u);
  EXPECT_EQ(dir.Read("target.bin").substr(0, 12), std::string("0123ab67RIFF"));
  // A file opened for reading only cannot be written or cut.
  EXPECT_EQ(in->Write("x", 1, &done), E_FAIL);
  EXPECT_EQ(in->SetSize(3), E_FAIL);
}

TEST_F(FileStreamWriteTest, AMissingFileIsNotOpen) {
  TStreamRef missing(new CAudioFileStream(SoundFixture("no such file.wav").c_str(), AUDIO_WAV_OPEN_MODE));
  // A constructor cannot return an error, so a failed open shows through IsOpen and through reads
  // that fail with a count of 0.
  EXPECT_FALSE(static_cast<CAudioFileStream*>(missing.get())->IsOpen());
  u8 byte = 0;
  u32 done = 5;
  EXPECT_EQ(missing->Read(&byte, 1, &done), E_FAIL);
  EXPECT_EQ(done, 0u);
}

// What both kinds of stream answer alike.
struct TStreamKind {
  const char* name;
  std::string fixture;
  std::function<IByteStream*(const char* path)> make;
  u32 size;
};

// The sizes are what Stat has to report; for the Ogg row that is 44 + 55125 * 4 = 220544 bytes.
std::vector<TStreamKind> StreamKinds() {
  return {
      {"file stream", SoundFixture("pcm16_mono_22050.wav"),
       [](const char* p) -> IByteStream* { return new CAudioFileStream(p, AUDIO_WAV_OPEN_MODE); }, WAV_SIZE},
      {"Ogg stream", SoundFixture("tune.ogg"),
       [](const char* p) -> IByteStream* { return new COggStream(p, AUDIO_OGG_OPEN_MODE); }, 44 + 55125 * 4},
  };
}

class StreamCommonTest : public FileSystemTest {};

TEST_F(StreamCommonTest, AnswersKnownInterfacesOnly) {
  for (const TStreamKind& kind : StreamKinds()) {
    SCOPED_TRACE(kind.name);
    TStreamRef stream(kind.make(kind.fixture.c_str()));
    for (TInterfaceId iid : {TInterfaceId::UNKNOWN, TInterfaceId::BYTE_STREAM}) {
      IByteStream* out = nullptr;
      EXPECT_EQ(stream->QueryInterface(iid, &out), S_OK);
      EXPECT_EQ(out, stream.get());
      // The answer carries a reference of its own.
      EXPECT_EQ(stream->AddRef(), 3u);
      // One Release undoes the AddRef above and the other returns QueryInterface's reference, so
      // the next id starts from a count of 1 again.
      stream->Release();
      out->Release();
    }
    for (u32 other : {0u, 0x5A560003u, 0xFFFFFFFFu}) {
      // Start from a valid pointer, so the null check proves that a refusal clears the output.
      IByteStream* out = stream.get();
      EXPECT_EQ(stream->QueryInterface(static_cast<TInterfaceId>(other), &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    // The three refused queries must not have added references; had they done so, this would
    // return 5.
    EXPECT_EQ(stream->AddRef(), 2u);
    EXPECT_EQ(stream->Release(), 1u);
  }
}

TEST_F(StreamCommonTest, StatsWithAndWithoutName) {
  for (const TStreamKind& kind : StreamKinds()) {
    SCOPED_TRACE(kind.name);
    TStreamRef stream(kind.make(kind.fixture.c_str()));
    TStreamStat stat;
    // Stale values show that Stat fills the fields itself. The second call must also clear the
    // name the first one stored.
    stat.name = u"stale";
    stat.size = 1;
    EXPECT_EQ(stream->Stat(&stat, 0), S_OK);
    EXPECT_EQ(stat.name, std::u16string(kind.fixture.begin(), kind.fixture.end()));
    EXPECT_EQ(stat.type, STREAM_TYPE_STREAM);
    EXPECT_EQ(stat.size, kind.size);
    EXPECT_EQ(stream->Stat(&stat, STREAM_STAT_NONAME), S_OK);
    EXPECT_TRUE(stat.name.empty());
    EXPECT_EQ(stat.type, STREAM_TYPE_STREAM);
    EXPECT_EQ(stat.size, kind.size);
  }
}

TEST_F(StreamCommonTest, RefusesTheOperationsNeitherSupports) {
  for (const TStreamKind& kind : StreamKinds()) {
    SCOPED_TRACE(kind.name);
    TStreamRef stream(kind.make(kind.fixture.c_str()));
    EXPECT_EQ(stream->Commit(0), E_FAIL);
    EXPECT_EQ(stream->Revert(), E_FAIL);
    EXPECT_EQ(stream->LockRegion(0, 10, 1), E_FAIL);
    EXPECT_EQ(stream->UnlockRegion(0, 10, 1), E_FAIL);
  }
  // The Ogg stream is read-only.
  TStreamRef ogg(new COggStream(SoundFixture("tune.ogg").c_str(), AUDIO_OGG_OPEN_MODE));
  u32 done = 7;
  EXPECT_EQ(ogg->Write("x", 1, &done), E_FAIL);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(ogg->SetSize(10), E_FAIL);
  TStreamRef target(new CAudioFileStream(SoundFixture("pcm16_mono_22050.wav").c_str(), AUDIO_WAV_OPEN_MODE));
  u64 read = 1;
  u64 written = 1;
  EXPECT_EQ(ogg->CopyTo(target.get(), 10, &read, &written), E_FAIL);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(written, 0u);
}

}  // namespace

/*
 * Decodes an Ogg sound piece by piece into a ring of stereo float blocks at the mixer's rate. Open
 * reads the format, Start sizes the buffers, and Fill then pulls bytes through the converter into
 * free blocks, which Peek and Consume hand out in order. decodeLock guards the decoder and
 * converter, ringLock the ring's counters, state and error; where both are needed, decodeLock is
 * taken first. Decoding runs without ringLock, so a reader of the ring does not wait for it.
 */
#include "zovm/audio/CMixerStream.h"

#include <algorithm>

#include "zovm/audio/AudioMixer.h"
#include "zovm/audio/COggStream.h"
#include "zovm/audio/WaveFile.h"
#include "zovm/base/LittleEndian.h"

CMixerStream::~CMixerStream() {
  if (ogg) ogg->Release();
}

TErrorId CMixerStream::Open(const char* path, std::shared_ptr<CMixerStream>& out) {
  out.reset();
  std::shared_ptr<CMixerStream> made(new CMixerStream);
  made->path = path ? path : "";
  made->ogg = new COggStream(made->path.c_str(), AUDIO_OGG_OPEN_MODE);
  // Taken before the first early return, so the destructor's Release has its matching reference on
  // failure too.
  made->ogg->AddRef();
  if (!made->ogg->IsOpen()) return ERR_AUDIO_FAIL;
  // The image's header names the format; the sound follows it.
  u8 header[OGG_WAV_HEADER_SIZE] = {};
  u32 done = 0;
  // This also leaves the stream just past the header, where the first ReadInput expects samples.
  if (made->ogg->Read(header, OGG_WAV_HEADER_SIZE, &done) != S_OK) return ERR_AUDIO_FAIL;
  made->channels = little_endian::GetU16(header + 22);
  made->rate = little_endian::GetU32(header + 24);
  // The bounds of a WAV file hold here too: they keep a block's input small.
  if (made->channels == 0 || made->channels > WAVE_MAX_CHANNELS || made->rate < WAVE_MIN_RATE ||
      made->rate > WAVE_MAX_RATE) {
    return ERR_UNSUPPORTEDSOUND;
  }
  out = std::move(made);
  return nullptr;
}

TErrorId CMixerStream::Start(u32 newMixRate) {
  std::lock_guard<std::mutex> decode(decodeLock);
  if (started) return newMixRate == mixRate ? nullptr : ERR_AUDIO_UNSUPPORTED;
  const TPcmFormat format{channels, rate, 16};
  if (newMixRate == 0 || !converter.Open(format, newMixRate)) return ERR_AUDIO_UNSUPPORTED;
  mixRate = newMixRate;
  // Rounded up so one input read covers a block: for 1000 block frames, 44100 to 48000 Hz needs
  // 918.75, so 919. The 64-bit product cannot overflow.
  inputFrames = static_cast<u32>((u64{BLOCK_FRAMES} * rate + mixRate - 1) / mixRate);
  input.resize(static_cast<std::size_t>(inputFrames) * channels * 2);
  for (TBlock& block : ring) block.samples.assign(static_cast<std::size_t>(BLOCK_FRAMES) * 2, 0.0f);
  started = true;
  return nullptr;
}

void CMixerStream::SetWrap(bool flag) {
  std::lock_guard<std::mutex> decode(decodeLock);
  wrap = flag;
}

void CMixerStream::Fail(TErrorId err) {
  std::lock_guard<std::mutex> hold(ringLock);
  state = TState::FAILED;
  error = err;
}

bool CMixerStream::ReadInput() {
  const u32 align = channels * 2;
  const u32 wanted = inputFrames * align;
  u32 done = 0;
  (void)ogg->Read(input.data(), wanted, &done);
  // Only whole frames go in: with stereo's 4-byte frames, 4098 bytes read pass on 4096.
  if (!converter.Put(input.data(), done - done % align)) {
    Fail(ERR_AUDIO_FAIL);
    return false;
  }
  // A full read may stop exactly at the end; the next call then reads 0 bytes and ends the input.
  if (done == wanted) return true;
  // A short read before the image's end: the decoder could not go on.
  if (ogg->GetPosition() < ogg->GetSize()) {
    Fail(ERR_SOUNDBROKEN);
    return false;
  }
  if (!converter.Flush()) {
    Fail(ERR_AUDIO_FAIL);
    return false;
  }
  inputEnded = true;
  return true;
}

bool CMixerStream::DecodeBlock(TBlock& block) {
  block.frames = 0;
  block.read = 0;
  block.passEnd = false;
  while (block.frames < BLOCK_FRAMES) {
    // Get may give fewer frames than asked, so each round appends after those already in the
    // block.
    block.frames += converter.Get(block.samples.data() + static_cast<std::size_t>(block.frames) * 2,
                                  BLOCK_FRAMES - block.frames);
    if (block.frames == BLOCK_FRAMES) break;
    // A block left short took all the converter held: after the input's
    // end that is the pass's end.
    if (inputEnded) {
      block.passEnd = true;
      break;
    }
    if (!ReadInput()) return false;
  }
  passFrames += block.frames;
  decodedFrames += block.frames;
  return true;
}

void CMixerStream::Fill(u32 frames) {
  std::lock_guard<std::mutex> decode(decodeLock);
  if (!started) return;
  const u32 wanted = std::min(frames, BLOCK_FRAMES * RING_BLOCKS);
  for (;;) {
    u32 slot = 0;
    {
      std::lock_guard<std::mutex> hold(ringLock);
      if (state != TState::PLAYING || count == RING_BLOCKS) return;
      // Whole blocks are decoded, so the ring may end up holding more than was wanted.
      if (BufferedLocked() >= wanted) return;
      // Outside the ring: the mixer never reads this block while it fills.
      slot = (head + count) % RING_BLOCKS;
    }
    TBlock& block = ring[slot];
    // The unfinished block is never counted; Fail has set the state, and earlier blocks can still
    // be played.
    if (!DecodeBlock(block)) return;
    bool ended = false;
    TErrorId failure = nullptr;
    if (block.passEnd) {
      // A sound without frames would wrap for ever without giving any.
      if (wrap && passFrames > 0) {
        passFrames = 0;
        inputEnded = false;
        converter.Clear();
        if (ogg->Seek(OGG_WAV_HEADER_SIZE, STREAM_SEEK_SET, nullptr) != S_OK) failure = ERR_SOUNDBROKEN;
      } else {
        ended = true;
      }
    }
    std::lock_guard<std::mutex> hold(ringLock);
    // The block and the new state appear under one lock, so whoever sees ENDED also finds the last
    // block counted.
    ++count;
    if (ended) state = TState::ENDED;
    if (failure) {
      state = TState::FAILED;
      error = failure;
    }
  }
}

// The pointer stays usable after the lock is dropped, because Fill writes only to uncounted blocks
// and the head stays counted until Consume finishes it.
CMixerStream::TPiece CMixerStream::Peek() {
  std::lock_guard<std::mutex> hold(ringLock);
  if (count == 0) return TPiece{};
  const TBlock& block = ring[head];
  return TPiece{block.samples.data() + static_cast<std::size_t>(block.read) * 2, block.frames - block.read,
                block.passEnd};
}

void CMixerStream::Consume(u32 frames) {
  std::lock_guard<std::mutex> hold(ringLock);
  if (count == 0) return;
  TBlock& block = ring[head];
  // Never runs into the next block: with 300 of 1000 frames read, consuming 2000 takes 700. An
  // empty pass-end block is freed even by 0.
  block.read += std::min(frames, block.frames - block.read);
  if (block.read < block.frames) return;
  head = (head + 1) % RING_BLOCKS;
  --count;
}

CMixerStream::TState CMixerStream::GetState() {
  std::lock_guard<std::mutex> hold(ringLock);
  return state;
}

TErrorId CMixerStream::GetError() {
  std::lock_guard<std::mutex> hold(ringLock);
  return error;
}

u64 CMixerStream::GetDecodedFrames() {
  // Fill holds this lock throughout, so the call waits for a running decode.
  std::lock_guard<std::mutex> decode(decodeLock);
  return decodedFrames;
}

u32 CMixerStream::GetBufferedFrames() {
  std::lock_guard<std::mutex> hold(ringLock);
  return BufferedLocked();
}

u32 CMixerStream::BufferedLocked() const {
  u32 buffered = 0;
  for (u32 i = 0; i < count; ++i) {
    const TBlock& block = ring[(head + i) % RING_BLOCKS];
    buffered += block.frames - block.read;
  }
  return buffered;
}

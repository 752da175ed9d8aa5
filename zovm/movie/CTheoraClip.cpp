/*
 * Plays an Ogg file's Theora video as 5-5-5 pixels, with its first Vorbis stream as sound. Opening
 * takes the file apart in one pass: sound is decoded completely to 16-bit samples, while video
 * packets are stored compressed, one per frame. Frames are then decoded one after another, each
 * into the decoder's own planes and, when asked, converted into the pixel buffer. Theora frames
 * build on earlier ones, so there is no jumping; going back means a fresh decoder and starting
 * from the first packet. A failed frame stops decoding until a rewind or another open.
 */
#include "zovm/movie/CTheoraClip.h"

#include <array>
#include <cstring>

#include <emmintrin.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

#include "zovm/file/CFile.h"

namespace {

constexpr u32 FEED_BYTES = 64u << 10;
// Streams that begin after this many are ignored.
constexpr u32 MAX_STREAMS = 16;
constexpr u32 MAX_SOUND_CHANNELS = 8;
constexpr u32 MAX_SOUND_RATE = 192000;
constexpr u32 VORBIS_HEADERS = 3;

// BT.601 studio range to full range, 8.8 fixed point.
constexpr i32 LUMA_SCALE = 298;
// In 256ths: 409 stands for about 1.598.
constexpr i32 RED_FROM_CR = 409;
constexpr i32 GREEN_FROM_CB = 100;
constexpr i32 GREEN_FROM_CR = 208;
constexpr i32 BLUE_FROM_CB = 516;
// The fixed-point sums stay within these bounds (before the shift by 8).
constexpr i32 CLIP_LOW = -512;
// Covers -512 to 1023. The extremes come from blue: (-4640 - 66048) >> 8 is -277 and (71350 +
// 65532) >> 8 is 534, so the table is never indexed outside its range.
constexpr i32 CLIP_SIZE = 1536;

struct TYuvTables {
  std::array<i32, 256> luma{};
  std::array<i32, 256> redCr{};
  std::array<i32, 256> greenCb{};
  std::array<i32, 256> greenCr{};
  std::array<i32, 256> blueCb{};
  // A colour value (after the shift) to its 5 bits, clamped to 0..255 first.
  std::array<u16, CLIP_SIZE> five{};
};

constexpr TYuvTables MakeYuvTables() {
  TYuvTables t;
  for (i32 i = 0; i < 256; ++i) {
    // The 128 is half of 256 and rounds the later shift. Luma 16 gives 128 >> 8 = 0, and luma 235
    // gives 65390 >> 8 = 255.
    t.luma[static_cast<std::size_t>(i)] = LUMA_SCALE * (i - 16) + 128;
    t.redCr[static_cast<std::size_t>(i)] = RED_FROM_CR * (i - 128);
    // Both green tables hold negated values, so every channel is formed by adding.
    t.greenCb[static_cast<std::size_t>(i)] = -GREEN_FROM_CB * (i - 128);
    t.greenCr[static_cast<std::size_t>(i)] = -GREEN_FROM_CR * (i - 128);
    t.blueCb[static_cast<std::size_t>(i)] = BLUE_FROM_CB * (i - 128);
  }
  for (i32 i = 0; i < CLIP_SIZE; ++i) {
    const i32 v = i + CLIP_LOW;
    const i32 c = v < 0 ? 0 : (v > 255 ? 255 : v);
    t.five[static_cast<std::size_t>(i)] = static_cast<u16>(c >> 3);
  }
  return t;
}

// Computed at compile time, so it needs no initialisation order.
constexpr TYuvTables YUV = MakeYuvTables();

// The sums may be negative; the arithmetic shift keeps the sign and taking off CLIP_LOW makes the
// index positive.
inline u16 Pixel555(i32 luma, i32 red, i32 green, i32 blue) {
  const u16 r = YUV.five[static_cast<std::size_t>(((luma + red) >> 8) - CLIP_LOW)];
  const u16 g = YUV.five[static_cast<std::size_t>(((luma + green) >> 8) - CLIP_LOW)];
  const u16 b = YUV.five[static_cast<std::size_t>(((luma + blue) >> 8) - CLIP_LOW)];
  return static_cast<u16>(r << 10 | g << 5 | b);
}

// Eight pixels of a 4:2:0 row, two to each chroma sample, with SSE2 in
// 16-bit fixed point (6 fraction bits; sums saturate, and anything past 255
// clamps anyway).
inline void Convert8(const u8* luma, const u8* cb, const u8* cr, u16* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)), zero);
  u32 cbBytes = 0;
  u32 crBytes = 0;
  std::memcpy(&cbBytes, cb, 4);
  std::memcpy(&crBytes, cr, 4);
  const __m128i cb8 = _mm_cvtsi32_si128(static_cast<int>(cbBytes));
  const __m128i cr8 = _mm_cvtsi32_si128(static_cast<int>(crBytes));
  const __m128i bias = _mm_set1_epi16(128);
  // Unpacking a register with itself doubles each chroma byte (c0 c0 c1 c1 ...), which lines it up
  // with its two luma samples.
  const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(cb8, cb8), zero), bias);
  const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(cr8, cr8), zero), bias);
  // The factors are the 8.8 ones divided by four and rounded (298 to 75, 409 to 102), so that each
  // product fits a signed 16-bit lane. 32 is half of 64, for rounding.
  const __m128i luma64 = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), _mm_set1_epi16(75)),
                                       _mm_set1_epi16(32));
  const __m128i r = _mm_adds_epi16(luma64, _mm_mullo_epi16(v, _mm_set1_epi16(102)));
  const __m128i g = _mm_adds_epi16(
      luma64, _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(-25)), _mm_mullo_epi16(v, _mm_set1_epi16(-52))));
  // Blue is the sum that can overflow: 17957 + 129 * 127 = 34340. The saturating add holds it at
  // 32767, which the clamp then cuts to white level as it should.
  const __m128i b = _mm_adds_epi16(luma64, _mm_mullo_epi16(u, _mm_set1_epi16(129)));
  // 16383 is the largest value that still means 255. The shift by 9 removes the 6 fraction bits
  // and the 3 low colour bits, so it gives 31.
  const __m128i top = _mm_set1_epi16(255 * 64 + 63);
  const __m128i r5 = _mm_srai_epi16(_mm_min_epi16(_mm_max_epi16(r, zero), top), 9);
  const __m128i g5 = _mm_srai_epi16(_mm_min_epi16(_mm_max_epi16(g, zero), top), 9);
  const __m128i b5 = _mm_srai_epi16(_mm_min_epi16(_mm_max_epi16(b, zero), top), 9);
  const __m128i pixel = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r5, 10), _mm_slli_epi16(g5, 5)), b5);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixel);
}

// A stream is UNKNOWN until its first packet is looked at; pages of an OTHER stream are skipped
// from then on.
enum class TStreamKind : u8 { UNKNOWN, THEORA, VORBIS, OTHER };

struct TOggStream {
  ogg_stream_state state{};
  TStreamKind kind = TStreamKind::UNKNOWN;
  u32 headers = 0;
  // Set once the libogg state is initialised.
  bool ready = false;
};

}  // namespace

// Owns the libtheora objects of one clip and frees them together.
struct CTheoraClip::TDecoder {
  th_info info{};
  th_comment comment{};
  // Kept after the context exists, because a rewind allocates a new context from it.
  th_setup_info* setup = nullptr;
  th_dec_ctx* context = nullptr;

  TDecoder() {
    th_info_init(&info);
    th_comment_init(&comment);
  }
  ~TDecoder() {
    if (context) th_decode_free(context);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
  }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
};

namespace {

// The Vorbis side of the demultiplexer: decodes every packet as it comes.
class CVorbisTrack {
 public:
  CVorbisTrack() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~CVorbisTrack() {
    // True only when both the synthesis state and the block were initialised; a failure between
    // the two cleans up on the spot.
    if (started) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  CVorbisTrack(const CVorbisTrack&) = delete;
  CVorbisTrack& operator=(const CVorbisTrack&) = delete;

  // False when the stream is not (or no longer) usable sound.
  bool Packet(ogg_packet& packet, TClipSound& out) {
    if (failed) return false;
    if (headers < VORBIS_HEADERS) {
      if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0) return Fail();
      if (++headers < VORBIS_HEADERS) return true;
      // Checked before any synthesis state is allocated from these values.
      if (info.channels < 1 || static_cast<u32>(info.channels) > MAX_SOUND_CHANNELS || info.rate < 1 ||
          static_cast<unsigned long>(info.rate) > MAX_SOUND_RATE) {
        return Fail();
      }
      if (vorbis_synthesis_init(&dsp, &info) != 0) return Fail();
      if (vorbis_block_init(&dsp, &block) != 0) {
        vorbis_dsp_clear(&dsp);
        return Fail();
      }
      started = true;
      out.channels = static_cast<u32>(info.channels);
      out.rate = static_cast<u32>(info.rate);
      // Counted in single samples, not frames: 48000 Hz stereo allows 96000 for each second.
      limit = static_cast<std::size_t>(out.rate) * out.channels * CTheoraClip::MAX_SOUND_SECONDS;
      return true;
    }
    // A packet that does not decode is passed over, and the sound goes on with the next one.
    if (vorbis_synthesis(&block, &packet) == 0) (void)vorbis_synthesis_blockin(&dsp, &block);
    float** pcm = nullptr;
    int frames = 0;
    while ((frames = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
      const u32 channels = out.channels;
      // Tested once per frame, and the limit is a multiple of the channel count, so the samples
      // always end on a whole frame.
      for (int f = 0; f < frames && out.samples.size() < limit; ++f) {
        for (u32 c = 0; c < channels; ++c) {
          float v = pcm[c][f] * 32767.0f;
          // Decoded values may go beyond 1.0, and converting an out-of-range float to an integer
          // is undefined. 1.2 gives about 39320 and is cut to 32767.
          v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
          out.samples.push_back(static_cast<i16>(v));
        }
      }
      (void)vorbis_synthesis_read(&dsp, frames);
    }
    return true;
  }

 private:
  // Failure is lasting: every later packet is refused.
  bool Fail() {
    failed = true;
    return false;
  }

  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  u32 headers = 0;
  std::size_t limit = 0;
  bool started = false;
  bool failed = false;
};

}  // namespace

CTheoraClip::CTheoraClip() = default;
CTheoraClip::~CTheoraClip() = default;

// Reads the whole file before touching the clip, so an error up to that point leaves a clip opened
// earlier as it was.
TErrorId CTheoraClip::Open(const char* path) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &err);
  if (!file) return err ? err : ERR_NOTFOUND;
  const u32 size = file->GetSize();
  if (size > MAX_FILE_BYTES) return ERR_MOVIE_TOOLARGE;
  std::vector<u8> data(size);
  u32 got = 0;
  if (size) {
    if (TErrorId readErr = file->Read(data.data(), size, &got)) return readErr;
  }
  // A short read is accepted; the demultiplexer then sees only the bytes that arrived.
  data.resize(got);
  bytes = std::move(data);
  return Demux();
}

TErrorId CTheoraClip::OpenBytes(const u8* data, u32 size) {
  if (size > MAX_FILE_BYTES) return ERR_MOVIE_TOOLARGE;
  bytes.assign(data, data + size);
  return Demux();
}

// Fills the packet list, the sound and the decoder from bytes. Everything of an earlier clip is
// dropped first, and the new decoder becomes the member only after a usable video stream was
// found.
TErrorId CTheoraClip::Demux() {
  decoder.reset();
  packets.clear();
  packetBytes.clear();
  sound = TClipSound{};
  width = height = decoded = 0;
  broken = false;
  auto video = std::make_unique<TDecoder>();
  CVorbisTrack vorbis;
  TOggStream streams[MAX_STREAMS];
  u32 streamCount = 0;
  i32 videoSerial = 0;
  bool haveVideo = false;
  bool videoReady = false;
  bool haveSound = false;
  TErrorId result = nullptr;

  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::size_t fed = 0;
  ogg_page page;
  for (;;) {
    // Above 0 is a whole page, 0 asks for more input, below 0 means that lost sync was skipped.
    const int got = ogg_sync_pageout(&sync, &page);
    if (got < 0) continue;  // bytes skipped up to the next page
    if (got == 0) {
      if (fed >= bytes.size()) break;
      const std::size_t chunk = std::min<std::size_t>(FEED_BYTES, bytes.size() - fed);
      char* into = ogg_sync_buffer(&sync, static_cast<long>(chunk));
      if (!into) break;
      std::memcpy(into, bytes.data() + fed, chunk);
      (void)ogg_sync_wrote(&sync, static_cast<long>(chunk));
      fed += chunk;
      continue;
    }
    const int serial = ogg_page_serialno(&page);
    TOggStream* stream = nullptr;
    for (u32 i = 0; i < streamCount; ++i) {
      if (streams[i].ready && streams[i].state.serialno == serial) stream = &streams[i];
    }
    if (!stream) {
      // A new stream is accepted only at its beginning page, since the headers it needs come
      // first.
      if (!ogg_page_bos(&page) || streamCount == MAX_STREAMS) continue;
      stream = &streams[streamCount++];
      if (ogg_stream_init(&stream->state, serial) != 0) {
        --streamCount;
        continue;
      }
      stream->ready = true;
    }
    if (stream->kind == TStreamKind::OTHER) continue;
    if (ogg_stream_pagein(&stream->state, &page) != 0) continue;
    ogg_packet packet;
    int out = 0;
    while ((out = ogg_stream_packetout(&stream->state, &packet)) != 0) {
      if (out < 0) continue;  // a gap: the packet before it is lost
      if (stream->kind == TStreamKind::UNKNOWN) {
        // The first packet decides the kind. The Theora call consumes its header, so the loop goes
        // on; the Vorbis call only tests it, so the same packet falls through to the track below.
        // Further video or sound streams become OTHER.
        if (!haveVideo && packet.b_o_s && th_decode_headerin(&video->info, &video->comment, &video->setup,
                                                               &packet) > 0) {
          stream->kind = TStreamKind::THEORA;
          haveVideo = true;
          videoSerial = serial;
          continue;
        }
        if (!haveSound && packet.b_o_s && vorbis_synthesis_idheader(&packet) == 1) {
          stream->kind = TStreamKind::VORBIS;
          haveSound = true;
        } else {
          stream->kind = TStreamKind::OTHER;
          break;
        }
      }
      if (stream->kind == TStreamKind::VORBIS) {
        if (!vorbis.Packet(packet, sound)) {
          // Bad sound is dropped whole, but the video goes on without it.
          stream->kind = TStreamKind::OTHER;
          sound.samples.clear();
          sound.channels = sound.rate = 0;
          break;
        }
        continue;
      }
      // Theora: the headers, then one packet per frame.
      if (serial != videoSerial) break;
      if (!videoReady) {
        // Above 0 is another header. 0 means the headers are complete and this packet is already
        // the first frame, so it must fall through and be stored.
        const int header = th_decode_headerin(&video->info, &video->comment, &video->setup, &packet);
        if (header > 0) continue;
        if (header < 0) {
          stream->kind = TStreamKind::OTHER;
          haveVideo = false;
          break;
        }
        const th_info& info = video->info;
        if (info.pic_width == 0 || info.pic_height == 0 || info.frame_width == 0 || info.frame_height == 0) {
          stream->kind = TStreamKind::OTHER;
          haveVideo = false;
          break;
        }
        // The coded frame is padded to multiples of 16, so it may be somewhat larger than the
        // picture.
        if (info.pic_width > MAX_SIDE || info.pic_height > MAX_SIDE || info.frame_width > MAX_SIDE + 16 ||
            info.frame_height > MAX_SIDE + 16) {
          result = ERR_MOVIE_TOOLARGE;
          stream->kind = TStreamKind::OTHER;
          haveVideo = false;
          break;
        }
        // The conversion reads the planes from pic_x and pic_y on, so the picture must lie inside
        // the frame. The 64-bit sum cannot wrap.
        if (static_cast<u64>(info.pic_x) + info.pic_width > info.frame_width ||
            static_cast<u64>(info.pic_y) + info.pic_height > info.frame_height) {
          stream->kind = TStreamKind::OTHER;
          haveVideo = false;
          break;
        }
        video->context = th_decode_alloc(&video->info, video->setup);
        if (!video->context) {
          stream->kind = TStreamKind::OTHER;
          haveVideo = false;
          break;
        }
        videoReady = true;
      }
      if (packetBytes.size() + static_cast<std::size_t>(packet.bytes) > MAX_FILE_BYTES || packet.bytes < 0) break;
      TPacketRef ref;
      // Offsets rather than pointers, as packetBytes may move while it grows.
      ref.offset = static_cast<u32>(packetBytes.size());
      ref.size = static_cast<u32>(packet.bytes);
      packetBytes.insert(packetBytes.end(), packet.packet, packet.packet + packet.bytes);
      // Empty packets are kept as well: in Theora they repeat the previous frame and count in its
      // timing.
      packets.push_back(ref);
    }
  }
  for (u32 i = 0; i < streamCount; ++i) ogg_stream_clear(&streams[i].state);
  ogg_sync_clear(&sync);
  // The packets were copied, so the file's bytes can go.
  bytes.clear();
  bytes.shrink_to_fit();

  // Without video the sound is discarded too and the clip stays empty.
  if (!videoReady) {
    packets.clear();
    packetBytes.clear();
    sound = TClipSound{};
    return result ? result : ERR_MOVIE_NOVIDEO;
  }
  width = video->info.pic_width;
  height = video->info.pic_height;
  // Taken only when both parts are non-zero, so the stream cannot bring a zero divisor into
  // FrameTime.
  if (video->info.fps_numerator && video->info.fps_denominator) {
    rateNumerator = video->info.fps_numerator;
    rateDenominator = video->info.fps_denominator;
  }
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  decoder = std::move(video);
  return nullptr;
}

u32 CTheoraClip::FrameTime(u32 index) const {
  // Worked out from the index rather than added up, so truncation does not build up. At 30000/1001
  // frames per second, frame 30 starts at 30 * 1000 * 1001 / 30000 = 1001 ms.
  const u64 ms = static_cast<u64>(index) * 1000u * rateDenominator / rateNumerator;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(ms);
}

void CTheoraClip::Rewind() {
  if (!decoder) return;
  if (decoder->context) th_decode_free(decoder->context);
  // A new context drops the old reference frames. The parsed headers are still held, so the first
  // frame packet can follow directly.
  decoder->context = th_decode_alloc(&decoder->info, decoder->setup);
  decoded = 0;
  broken = decoder->context == nullptr;
  std::fill(pixels.begin(), pixels.end(), 0);
}

// Decodes the next stored packet; false at the end, after an error or without a clip. With convert
// false the picture is not written out, but the decoder still gets the reference that later frames
// need.
bool CTheoraClip::DecodeNext(bool convert) {
  if (!decoder || !decoder->context || broken || decoded >= packets.size()) return false;
  const TPacketRef& ref = packets[decoded];
  ogg_packet packet{};
  packet.packet = packetBytes.data() + ref.offset;
  packet.bytes = static_cast<long>(ref.size);
  // The three header packets were numbers 0 to 2. A granule position of -1 means that none is
  // known.
  packet.packetno = static_cast<ogg_int64_t>(decoded) + 3;
  packet.granulepos = -1;
  ogg_int64_t granule = 0;
  const int result = th_decode_packetin(decoder->context, &packet, &granule);
  if (result < 0) {
    broken = true;
    return false;
  }
  ++decoded;
  if (convert && result != TH_DUPFRAME) ConvertFrame();
  return true;
}

void CTheoraClip::ConvertFrame() {
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(decoder->context, planes) != 0) return;
  const th_info& info = decoder->info;
  // Bit 0 of the format means full chroma width and bit 1 full chroma height: 4:2:0 is 0 and
  // shifts both ways, 4:2:2 is 2 and shifts only across, 4:4:4 is 3 and shifts neither.
  const u32 xShift = (info.pixel_fmt & 1) ? 0 : 1;
  const u32 yShift = (info.pixel_fmt & 2) ? 0 : 1;
  const u32 left = info.pic_x;
  const u32 top = info.pic_y;
  u16* out = pixels.data();
  for (u32 y = 0; y < height; ++y) {
    const u32 fy = top + y;
    // Signed arithmetic, so that a plane with a negative stride is walked correctly.
    const u8* lumaRow = planes[0].data + static_cast<std::ptrdiff_t>(fy) * planes[0].stride;
    const u8* cbRow = planes[1].data + static_cast<std::ptrdiff_t>(fy >> yShift) * planes[1].stride;
    const u8* crRow = planes[2].data + static_cast<std::ptrdiff_t>(fy >> yShift) * planes[2].stride;
    u16* row = out + static_cast<std::size_t>(y) * width;
    // Pairs line up with chroma samples only from an even column; an odd left edge takes the
    // general loop below.
    if (xShift && (left & 1) == 0) {
      // Two pixels share one chroma sample.
      const u8* cb = cbRow + (left >> 1);
      const u8* cr = crRow + (left >> 1);
      const u8* luma = lumaRow + left;
      u32 x = 0;
      // A row of 21 pixels is done as two blocks of eight, two pairs and one single pixel.
      for (; x + 8 <= width; x += 8) {
        Convert8(luma + x, cb, cr, row + x);
        cb += 4;
        cr += 4;
      }
      for (; x + 1 < width; x += 2) {
        const i32 red = YUV.redCr[*cr];
        const i32 green = YUV.greenCb[*cb] + YUV.greenCr[*cr];
        const i32 blue = YUV.blueCb[*cb];
        row[x] = Pixel555(YUV.luma[luma[x]], red, green, blue);
        row[x + 1] = Pixel555(YUV.luma[luma[x + 1]], red, green, blue);
        ++cb;
        ++cr;
      }
      if (x < width) row[x] = Pixel555(YUV.luma[luma[x]], YUV.redCr[*cr], YUV.greenCb[*cb] + YUV.greenCr[*cr],
                                       YUV.blueCb[*cb]);
      continue;
    }
    // Finds the chroma sample for each pixel by itself: with left 3 and halved chroma, columns 3
    // and 4 use samples 1 and 2.
    for (u32 x = 0; x < width; ++x) {
      const u32 fx = left + x;
      const u8 cb = cbRow[fx >> xShift];
      const u8 cr = crRow[fx >> xShift];
      row[x] = Pixel555(YUV.luma[lumaRow[fx]], YUV.redCr[cr], YUV.greenCb[cb] + YUV.greenCr[cr], YUV.blueCb[cb]);
    }
  }
}

// Largest size with the video's proportions that fits the area, centred on the spare axis. An 800
// by 600 area shows 640 by 360 as 800 by 450 with y 75, and 320 by 400 as 480 by 600 with x 160.
TMovieFit FitMovie(i32 areaWidth, i32 areaHeight, i32 videoWidth, i32 videoHeight) {
  TMovieFit fit;
  // Sizes of zero or less count as 1, which keeps the divisions defined.
  const i64 w = videoWidth > 0 ? videoWidth : 1;
  const i64 h = videoHeight > 0 ? videoHeight : 1;
  // Compares the two proportions by cross-multiplying in 64 bits, without rounding.
  if (static_cast<i64>(areaHeight) * w < h * areaWidth) {
    // Narrower than the area: the whole height, centred across.
    fit.height = areaHeight;
    fit.width = static_cast<i32>(static_cast<i64>(areaHeight) * w / h);
    fit.x = (areaWidth - fit.width) / 2;
  } else {
    fit.width = areaWidth;
    fit.height = static_cast<i32>(h * areaWidth / w);
    fit.y = (areaHeight - fit.height) / 2;
  }
  return fit;
}

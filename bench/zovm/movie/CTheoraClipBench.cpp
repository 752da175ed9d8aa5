// A 640 x 480 Theora clip (2 seconds at 25 frames a second, made in the
// set-up with our encoder: a moving gradient with a ball and fine texture, so
// every frame carries changes) decoded whole through CTheoraClip, each frame
// converted into 5-5-5 pixels, beside a bare libtheora loop over the same
// packets that only decodes and fetches each frame's planes. Both start from a
// fresh decoder each pass; demultiplexing is done once, outside the timing.
#include <benchmark/benchmark.h>
#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tools/zmovie/TheoraEncode.h"
#include "zovm/movie/CTheoraClip.h"

namespace {

// Both sides are multiples of 16, Theora's macroblock size (40 by 30 macroblocks), so the coded
// frame needs no padding.
constexpr u32 WIDTH = 640;
constexpr u32 HEIGHT = 480;
constexpr u32 FPS = 25;
#ifdef ZV_RELEASE
constexpr u32 FRAMES = 50;
#else
constexpr u32 FRAMES = 6;
#endif

// Encodes on the first call and keeps the result for the whole process, so both benchmarks decode
// the same bytes. They call it before their timed loops, which keeps the encoding off the clock.
const std::vector<u8>& ClipBytes() {
  static const std::vector<u8> bytes = [] {
    TMovieFrames frames;
    frames.width = WIDTH;
    frames.height = HEIGHT;
    for (u32 f = 0; f < FRAMES; ++f) {
      std::vector<u8> rgb(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
      // The centre moves within x 70 to 570 and y 60 to 420. With a radius of 60 the ball reaches
      // at most x 10 to 630 and y 0 to 480, so it is never cut off.
      const double bx = 320 + 250 * std::sin(f * 0.13);
      const double by = 240 + 180 * std::cos(f * 0.17);
      for (u32 y = 0; y < HEIGHT; ++y) {
        for (u32 x = 0; x < WIDTH; ++x) {
          u8* p = &rgb[(static_cast<std::size_t>(y) * WIDTH + x) * 3];
          const u32 texture = ((x * 7 + y * 13 + f * 3) ^ (x * y)) & 15;
          const double d = std::hypot(x - bx, y - by);
          p[0] = static_cast<u8>(d < 60 ? 240 : (x + f * 4) & 255);
          p[1] = static_cast<u8>(d < 60 ? 180 : ((y + f * 2) & 255) / 2 + texture * 4);
          p[2] = static_cast<u8>(d < 60 ? 40 : (x + y) / 5 + texture * 3);
        }
      }
      frames.rgb.push_back(std::move(rgb));
    }
    TMovieEncodeParams params;
    params.framesPerSecond = FPS;
    params.quality = 40;
    std::vector<u8> out;
    // A true result means failure; the output is then emptied, so callers get no half-written
    // clip.
    if (TheoraEncodeClip(frames, params, out)) out.clear();
    return out;
  }();
  return bytes;
}

// The clip's header and frame packets, as a plain demultiplexer finds them.
struct TBarePackets {
  // Each packet is copied, since libogg's packet points into stream memory that later calls reuse.
  // The packet at index i has its number at numbers[i].
  std::vector<std::vector<u8>> packets;
  std::vector<ogg_int64_t> numbers;
  TBarePackets() {
    const std::vector<u8>& bytes = ClipBytes();
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole clip goes in at once, so the page loop never has to refill: the first result other
    // than 1 ends it.
    char* into = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(into, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      if (!started) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        started = true;
      }
      // The stream takes its serial number from the first page; a page with another serial is
      // refused here and skipped.
      if (ogg_stream_pagein(&stream, &page) != 0) continue;
      ogg_packet packet;
      while (ogg_stream_packetout(&stream, &packet) == 1) {
        packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        numbers.push_back(packet.packetno);
      }
    }
    if (started) ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
  }
};

void BM_TheoraClipDecodeAndConvert(benchmark::State& state) {
  CTheoraClip clip;
  const std::vector<u8>& bytes = ClipBytes();
  if (clip.OpenBytes(bytes.data(), static_cast<u32>(bytes.size()))) {
    state.SkipWithError("the clip does not open");
    return;
  }
  u64 frames = 0;
  for (auto _ : state) {
    // Each pass decodes from the first frame until DecodeNext returns false, while frames keeps
    // adding up over all passes for the rate below.
    clip.Rewind();
    while (clip.DecodeNext(true)) ++frames;
    benchmark::DoNotOptimize(clip.GetPixels()[0]);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraClipDecodeAndConvert)->Unit(benchmark::kMillisecond);

void BM_BareTheoraDecode(benchmark::State& state) {
  const TBarePackets bare;
  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  // Ends as the index of the first packet that is not a header: th_decode_headerin returns 0 at
  // the first video packet and a negative value on an error. With Theora's three headers it stops
  // at 3.
  std::size_t first = 0;
  for (; first < bare.packets.size(); ++first) {
    ogg_packet packet{};
    packet.packet = const_cast<u8*>(bare.packets[first].data());
    packet.bytes = static_cast<long>(bare.packets[first].size());
    // libtheora accepts the identification header only from a packet marked as the beginning of
    // the stream.
    packet.b_o_s = first == 0;
    packet.packetno = bare.numbers[first];
    if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) break;
  }
  u64 frames = 0;
  for (auto _ : state) {
    th_dec_ctx* context = th_decode_alloc(&info, setup);
    for (std::size_t i = first; i < bare.packets.size(); ++i) {
      ogg_packet packet{};
      packet.packet = const_cast<u8*>(bare.packets[i].data());
      packet.bytes = static_cast<long>(bare.packets[i].size());
      packet.packetno = bare.numbers[i];
      // Ogg's value for an unknown position; TBarePackets keeps only the packet numbers.
      packet.granulepos = -1;
      ogg_int64_t granule = 0;
      // Only negative results are errors. A repeated frame gives a positive code and still counts
      // as a frame.
      if (th_decode_packetin(context, &packet, &granule) < 0) break;
      th_ycbcr_buffer planes;
      // Fills in pointers to the decoder's own planes without converting pixels, so they must be
      // read before th_decode_free.
      th_decode_ycbcr_out(context, planes);
      benchmark::DoNotOptimize(planes[0].data[0]);
      ++frames;
    }
    th_decode_free(context);
  }
  th_setup_free(setup);
  th_comment_clear(&comment);
  th_info_clear(&info);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareTheoraDecode)->Unit(benchmark::kMillisecond);

}  // namespace

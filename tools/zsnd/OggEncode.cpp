/*
 * Encodes interleaved 16-bit samples into an Ogg Vorbis stream held in memory. OggEncodePcm16 sets
 * up a TEncoder, writes the three header packets, then feeds the samples in chunks. After each
 * chunk Drain carries finished blocks through analysis and bitrate management into packets, and
 * AppendPage copies completed pages to the output. The libvorbis calls share the TEncoder state
 * and depend on this order.
 */
#include "tools/zsnd/OggEncode.h"

#include <vorbis/vorbisenc.h>

namespace {

// The encoder's state, released in reverse order of set-up.
struct TEncoder {
  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  ogg_stream_state stream{};
  bool infoReady = false;
  bool dspReady = false;
  bool streamReady = false;

  TEncoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    infoReady = true;
  }
  ~TEncoder() {
    // Each flag is set only after its part is initialised, so an early return clears just what
    // exists: when vorbis_encode_init_vbr refuses the format, only the comment and info are
    // cleared.
    if (streamReady) ogg_stream_clear(&stream);
    if (dspReady) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    if (infoReady) {
      vorbis_comment_clear(&comment);
      vorbis_info_clear(&info);
    }
  }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
};

void AppendPage(const ogg_page& page, std::vector<u8>& out) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Moves the finished packets of the analysis into pages.
void Drain(TEncoder& enc, std::vector<u8>& out) {
  // Blockout gives 1 only while enough samples are buffered for a block; the rest wait for the
  // next call.
  while (vorbis_analysis_blockout(&enc.dsp, &enc.block) == 1) {
    vorbis_analysis(&enc.block, nullptr);
    vorbis_bitrate_addblock(&enc.block);
    ogg_packet packet;
    while (vorbis_bitrate_flushpacket(&enc.dsp, &packet)) {
      ogg_stream_packetin(&enc.stream, &packet);
      ogg_page page;
      while (ogg_stream_pageout(&enc.stream, &page)) AppendPage(page, out);
    }
  }
}

}  // namespace

TErrorId OggEncodePcm16(const i16* samples, u32 frameCount, const TOggEncodeParams& params, std::vector<u8>& out) {
  out.clear();
  if (params.channels == 0 || params.rate == 0 || (frameCount > 0 && !samples)) return ERR_OGGENCODE;
  TEncoder enc;
  if (vorbis_encode_init_vbr(&enc.info, params.channels, static_cast<long>(params.rate), params.quality) != 0) {
    return ERR_OGGENCODE;
  }
  vorbis_comment_add_tag(&enc.comment, "ENCODER", "zsnd");
  if (vorbis_analysis_init(&enc.dsp, &enc.info) != 0) return ERR_OGGENCODE;
  vorbis_block_init(&enc.dsp, &enc.block);
  enc.dspReady = true;
  ogg_stream_init(&enc.stream, static_cast<int>(params.serial));
  enc.streamReady = true;

  ogg_packet identification;
  ogg_packet comments;
  ogg_packet codebooks;
  vorbis_analysis_headerout(&enc.dsp, &enc.comment, &identification, &comments, &codebooks);
  ogg_stream_packetin(&enc.stream, &identification);
  ogg_stream_packetin(&enc.stream, &comments);
  ogg_stream_packetin(&enc.stream, &codebooks);
  // The headers end on a page of their own, as decoders expect.
  ogg_page page;
  while (ogg_stream_flush(&enc.stream, &page)) AppendPage(page, out);

  constexpr u32 CHUNK_FRAMES = 4096;
  const u32 channels = params.channels;
  for (u32 at = 0; at < frameCount; at += CHUNK_FRAMES) {
    // The last chunk may be short: 10000 frames go in as 4096, 4096 and 1808.
    const u32 frames = frameCount - at < CHUNK_FRAMES ? frameCount - at : CHUNK_FRAMES;
    float** buffer = vorbis_analysis_buffer(&enc.dsp, static_cast<int>(frames));
    const i16* in = samples + u64{at} * channels;
    for (u32 f = 0; f < frames; ++f) {
      // One float array per channel: -32768 becomes -1.0 and 16384 becomes 0.5.
      for (u32 c = 0; c < channels; ++c) buffer[c][f] = static_cast<float>(in[u64{f} * channels + c]) / 32768.0f;
    }
    vorbis_analysis_wrote(&enc.dsp, static_cast<int>(frames));
    Drain(enc, out);
  }
  // A count of 0 tells libvorbis that the input has ended, which releases the samples it still
  // holds. Drain must follow, and the flush then writes the page that is not yet full.
  vorbis_analysis_wrote(&enc.dsp, 0);
  Drain(enc, out);
  while (ogg_stream_flush(&enc.stream, &page)) AppendPage(page, out);
  return nullptr;
}

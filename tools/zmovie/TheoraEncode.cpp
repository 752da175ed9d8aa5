/*
 * Encodes pictures and optional sound into one Ogg file in memory. TheoraEncodeClip checks its
 * input, sets up a Theora and, if needed, a Vorbis encoder, and writes their header pages straight
 * to the output. Data pages are collected as TTimedPage entries, the video's first and then the
 * sound's, numbered by one shared counter, and are sorted by time before they are appended. The
 * two encoder types own the library states and release them in their destructors, so each early
 * return cleans up.
 */
#include "tools/zmovie/TheoraEncode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

namespace {

// One finished Ogg page, header and body, with the time in seconds at which its content ends.
// order is the count at creation and decides between pages of equal time.
struct TTimedPage {
  double time = 0;
  u32 order = 0;
  std::vector<u8> bytes;
};

// Copies the bytes at once, because an ogg_page only points into its stream's buffers, which later
// calls on the stream may reuse.
void AppendPage(const ogg_page& page, std::vector<u8>& out) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Flushing also forces out a partly filled page, so the next packet starts on a new page, as the
// headers need.
void FlushAll(ogg_stream_state& stream, std::vector<u8>& out) {
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) > 0) AppendPage(page, out);
}

u8 Clamp8(i32 v) { return static_cast<u8>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// RGB to the three 4:2:0 planes of a frame of frameWidth x frameHeight (the
// picture at its top left, the padding repeating the edge).
void ToYuv420(const std::vector<u8>& rgb, u32 width, u32 height, u32 frameWidth, u32 frameHeight,
              std::vector<u8>& luma, std::vector<u8>& cb, std::vector<u8>& cr) {
  luma.assign(static_cast<std::size_t>(frameWidth) * frameHeight, 16);
  cb.assign(static_cast<std::size_t>(frameWidth / 2) * (frameHeight / 2), 128);
  cr.assign(cb.size(), 128);
  // Clamping the coordinates makes the padding: with a width of 642 and a frame width of 656,
  // columns 642 to 655 all read column 641.
  auto at = [&](u32 x, u32 y) {
    x = std::min(x, width - 1);
    y = std::min(y, height - 1);
    return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  };
  for (u32 y = 0; y < frameHeight; ++y) {
    for (u32 x = 0; x < frameWidth; ++x) {
      const u8* p = at(x, y);
      // Maps to the video range 16 to 235: white gives (220 * 255 + 128) >> 8 = 219, plus 16 is
      // 235; black gives 16.
      luma[static_cast<std::size_t>(y) * frameWidth + x] =
          Clamp8(16 + ((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8));
    }
  }
  for (u32 y = 0; y < frameHeight / 2; ++y) {
    for (u32 x = 0; x < frameWidth / 2; ++x) {
      i32 r = 0, g = 0, b = 0;
      // Averages a 2 x 2 block: the low bit of k steps right, the high bit steps down.
      for (u32 k = 0; k < 4; ++k) {
        const u8* p = at(2 * x + (k & 1), 2 * y + (k >> 1));
        r += p[0];
        g += p[1];
        b += p[2];
      }
      r /= 4;
      g /= 4;
      b /= 4;
      const std::size_t i = static_cast<std::size_t>(y) * (frameWidth / 2) + x;
      // The factors of each line add up to 0, so grey gives 128 in both planes. Pure blue gives
      // 128 + 112 = 240 in cb.
      cb[i] = Clamp8(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
      cr[i] = Clamp8(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
    }
  }
}

// The Vorbis half of the clip. Encode may run only after Start has returned true. The two flags
// record how far Start came, so the destructor clears just what was set up; copying is barred
// because two objects would free the same states.
class CVorbisEncoder {
 public:
  CVorbisEncoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~CVorbisEncoder() {
    if (started) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    if (streamStarted) ogg_stream_clear(&stream);
    // The info goes last, since the analysis state cleared above refers to it.
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
  CVorbisEncoder(const CVorbisEncoder&) = delete;
  CVorbisEncoder& operator=(const CVorbisEncoder&) = delete;

  // The identification page goes to firstPage and the other headers to headerPages, because Ogg
  // wants the first page of every stream ahead of all other pages.
  bool Start(const TMovieEncodeParams& params, std::vector<u8>& firstPage, std::vector<u8>& headerPages) {
    if (vorbis_encode_init_vbr(&info, static_cast<long>(params.channels), static_cast<long>(params.rate),
                               params.soundQuality) != 0) {
      return false;
    }
    if (vorbis_analysis_init(&dsp, &info) != 0) return false;
    if (vorbis_block_init(&dsp, &block) != 0) {
      // started is still false, so the destructor would not clear this state.
      vorbis_dsp_clear(&dsp);
      return false;
    }
    started = true;
    if (ogg_stream_init(&stream, static_cast<int>(params.serial + 1)) != 0) return false;
    streamStarted = true;
    ogg_packet id, comments, books;
    if (vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &books) != 0) return false;
    ogg_stream_packetin(&stream, &id);
    FlushAll(stream, firstPage);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &books);
    FlushAll(stream, headerPages);
    return true;
  }

  // Feeds the samples in pieces of up to 1024 frames, so 2500 frames go in as 1024, 1024 and 452,
  // and collects finished pages after each piece.
  void Encode(const TMovieEncodeParams& params, std::vector<TTimedPage>& pages, u32& order) {
    const u32 chunk = 1024;
    for (u32 done = 0; done < params.sampleFrames;) {
      const u32 n = std::min(chunk, params.sampleFrames - done);
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (u32 f = 0; f < n; ++f) {
        for (u32 c = 0; c < params.channels; ++c) {
          // Splits the interleaved samples by channel and scales them: -32768 becomes -1.0 and
          // 16384 becomes 0.5.
          buffer[c][f] = params.samples[(static_cast<std::size_t>(done) + f) * params.channels + c] / 32768.0f;
        }
      }
      (void)vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
      Drain(params, pages, order, false);
    }
    (void)vorbis_analysis_wrote(&dsp, 0);
    Drain(params, pages, order, true);
  }

 private:
  void Drain(const TMovieEncodeParams& params, std::vector<TTimedPage>& pages, u32& order, bool last) {
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      (void)vorbis_analysis(&block, nullptr);
      (void)vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) ogg_stream_packetin(&stream, &packet);
    }
    ogg_page page;
    // Until the end only full pages are taken; the last call flushes the remainder.
    while ((last ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) > 0) {
      TTimedPage timed;
      // A page where no packet ends keeps the time of the page before it.
      const ogg_int64_t granule = ogg_page_granulepos(&page);
      // A Vorbis granule position counts sample frames, so 72000 at a rate of 48000 is 1.5
      // seconds.
      if (granule >= 0) lastTime = static_cast<double>(granule) / params.rate;
      timed.time = lastTime;
      timed.order = order++;
      AppendPage(page, timed.bytes);
      pages.push_back(std::move(timed));
    }
  }

  vorbis_info info{};
  vorbis_comment comment{};
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  ogg_stream_state stream{};
  double lastTime = 0;
  bool started = false;
  bool streamStarted = false;
};

// Holds the Theora states so that they are freed on every return; context stays null until the
// encoder has been allocated.
struct TTheoraEncoder {
  th_enc_ctx* context = nullptr;
  ogg_stream_state stream{};
  bool streamStarted = false;
  th_comment comment{};
  TTheoraEncoder() { th_comment_init(&comment); }
  ~TTheoraEncoder() {
    if (context) th_encode_free(context);
    if (streamStarted) ogg_stream_clear(&stream);
    th_comment_clear(&comment);
  }
  TTheoraEncoder(const TTheoraEncoder&) = delete;
  TTheoraEncoder& operator=(const TTheoraEncoder&) = delete;
};

}  // namespace

TErrorId TheoraEncodeClip(const TMovieFrames& frames, const TMovieEncodeParams& params, std::vector<u8>& out) {
  // Header pages are written to out before the frames are encoded, so after an error it may hold a
  // partial file; use it only when the result is null.
  out.clear();
  const u32 width = frames.width;
  const u32 height = frames.height;
  // Both sides must be even because the chroma planes have half the width and height.
  if (frames.rgb.empty() || width == 0 || height == 0 || (width & 1) || (height & 1) || params.framesPerSecond == 0) {
    return ERR_THEORAENCODE;
  }
  for (const auto& frame : frames.rgb) {
    // ToYuv420 indexes by width and height alone, so a shorter frame would be read past its end.
    if (frame.size() != static_cast<std::size_t>(width) * height * 3) return ERR_THEORAENCODE;
  }
  const bool withSound = params.channels > 0;
  if (withSound && (!params.samples || params.rate == 0)) return ERR_THEORAENCODE;

  th_info info;
  th_info_init(&info);
  // Theora codes blocks of 16 x 16, so the frame is rounded up: 642 becomes 656, 640 stays. The
  // pic fields tell players which part to show.
  info.frame_width = (width + 15) & ~15u;
  info.frame_height = (height + 15) & ~15u;
  info.pic_width = width;
  info.pic_height = height;
  info.pic_x = 0;
  info.pic_y = 0;
  info.fps_numerator = params.framesPerSecond;
  info.fps_denominator = 1;
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.colorspace = TH_CS_ITU_REC_470BG;
  info.pixel_fmt = TH_PF_420;
  // With no target bitrate, the quality setting governs the encoding.
  info.target_bitrate = 0;
  info.quality = std::clamp(params.quality, 0, 63);
  // The low 6 bits of a granule position count the frames since the last key frame.
  info.keyframe_granule_shift = 6;
  TTheoraEncoder video;
  video.context = th_encode_alloc(&info);
  // Copied out first, because th_info_clear wipes the structure.
  const u32 frameWidth = info.frame_width;
  const u32 frameHeight = info.frame_height;
  th_info_clear(&info);
  if (!video.context) return ERR_THEORAENCODE;
  if (ogg_stream_init(&video.stream, static_cast<int>(params.serial)) != 0) return ERR_THEORAENCODE;
  video.streamStarted = true;

  // Headers: the video's first page, the sound's first page, then the rest.
  ogg_packet packet;
  if (th_encode_flushheader(video.context, &video.comment, &packet) <= 0) return ERR_THEORAENCODE;
  ogg_stream_packetin(&video.stream, &packet);
  FlushAll(video.stream, out);
  std::unique_ptr<CVorbisEncoder> sound;
  std::vector<u8> soundHeaders;
  if (withSound) {
    sound = std::make_unique<CVorbisEncoder>();
    // Puts the sound's first page right behind the video's; its other headers wait in soundHeaders
    // until the video's are out.
    if (!sound->Start(params, out, soundHeaders)) return ERR_THEORAENCODE;
  }
  int header = 0;
  while ((header = th_encode_flushheader(video.context, &video.comment, &packet)) > 0) {
    ogg_stream_packetin(&video.stream, &packet);
  }
  if (header < 0) return ERR_THEORAENCODE;
  FlushAll(video.stream, out);
  out.insert(out.end(), soundHeaders.begin(), soundHeaders.end());

  std::vector<TTimedPage> pages;
  u32 order = 0;
  std::vector<u8> luma, cb, cr;
  double lastVideoTime = 0;
  for (std::size_t i = 0; i < frames.rgb.size(); ++i) {
    ToYuv420(frames.rgb[i], width, height, frameWidth, frameHeight, luma, cb, cr);
    th_ycbcr_buffer planes;
    planes[0] = {static_cast<int>(frameWidth), static_cast<int>(frameHeight), static_cast<int>(frameWidth),
                 luma.data()};
    planes[1] = {static_cast<int>(frameWidth / 2), static_cast<int>(frameHeight / 2),
                 static_cast<int>(frameWidth / 2), cb.data()};
    planes[2] = {static_cast<int>(frameWidth / 2), static_cast<int>(frameHeight / 2),
                 static_cast<int>(frameWidth / 2), cr.data()};
    if (th_encode_ycbcr_in(video.context, planes) != 0) return ERR_THEORAENCODE;
    const bool last = i + 1 == frames.rgb.size();
    // The flag on the last frame makes the encoder mark the end of the stream.
    while (th_encode_packetout(video.context, last ? 1 : 0, &packet) > 0) {
      ogg_stream_packetin(&video.stream, &packet);
    }
    ogg_page page;
    while ((last ? ogg_stream_flush(&video.stream, &page) : ogg_stream_pageout(&video.stream, &page)) > 0) {
      TTimedPage timed;
      const double time = th_granule_time(video.context, ogg_page_granulepos(&page));
      // A page on which no packet ends has no valid time and keeps the one before it. At 15 frames
      // a second, a page ending with the 30th frame gets 2.0.
      if (time >= 0) lastVideoTime = time;
      timed.time = lastVideoTime;
      timed.order = order++;
      AppendPage(page, timed.bytes);
      pages.push_back(std::move(timed));
    }
  }
  if (sound) sound->Encode(params, pages, order);
  // Times never fall within a stream and order settles ties, so each stream keeps its page
  // sequence. Video pages at 1.0 and 2.0 with sound pages at 0.9 and 1.0 come out as sound 0.9,
  // video 1.0, sound 1.0, video 2.0.
  std::stable_sort(pages.begin(), pages.end(), [](const TTimedPage& a, const TTimedPage& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
  });
  for (const TTimedPage& page : pages) out.insert(out.end(), page.bytes.begin(), page.bytes.end());
  return nullptr;
}

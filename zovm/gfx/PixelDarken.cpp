/*
 * Scales the colour channels of 5-5-5 pixels in place, by an alpha in 256ths. The area call trims
 * its rectangle to the clip and the surface, locks the memory and hands each row to the row call.
 * That one runs an AVX2 loop if the processor has it, then an SSE2 loop, then single pixels, each
 * going on at the index where the one before stopped. All three do the same arithmetic, so a
 * pixel's result does not depend on which loop reaches it.
 */
#include "zovm/gfx/PixelDarken.h"

#include <algorithm>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Each channel masked in place times alpha << 8, the high half: (c * alpha)
// >> 8 at the channel's own bits (green and red keep only their five bits).
inline u16 DarkenPixel(u16 p, u32 a8) {
  const u32 b = (u32{p} & 0x001Fu) * a8 >> 16;
  // The mask after the shift drops the fraction, which would otherwise fall into blue's bits.
  // Green 5 is 160 in place; at alpha 128 the product gives 80, and the mask leaves 64, which is
  // green 2.
  const u32 g = ((u32{p} & 0x03E0u) * a8 >> 16) & 0x03E0u;
  const u32 r = ((u32{p} & 0x7C00u) * a8 >> 16) & 0x7C00u;
  return static_cast<u16>((p & 0x8000u) | r | g | b);
}

#if defined(__x86_64__)
// Sixteen pixels at a time where the processor has AVX2; answers how many
// it did (a multiple of 16).
__attribute__((target("avx2"))) i32 DarkenAvx2(u16* pixels, i32 count, u32 a8) {
  const __m256i factor = _mm256_set1_epi16(static_cast<short>(a8));
  const __m256i blue = _mm256_set1_epi16(0x001F);
  const __m256i green = _mm256_set1_epi16(0x03E0);
  const __m256i red = _mm256_set1_epi16(0x7C00);
  const __m256i top = _mm256_set1_epi16(static_cast<short>(0x8000));
  i32 i = 0;
  for (; i + 16 <= count; i += 16) {
    auto* at = reinterpret_cast<__m256i*>(pixels + i);
    const __m256i p = _mm256_loadu_si256(at);
    const __m256i b = _mm256_mulhi_epu16(_mm256_and_si256(p, blue), factor);
    const __m256i g = _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(p, green), factor), green);
    const __m256i r = _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(p, red), factor), red);
    _mm256_storeu_si256(at, _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(p, top), r), _mm256_or_si256(g, b)));
  }
  return i;
}

// Asked once during static initialisation; until then it reads false and the SSE2 loop does the
// work.
const bool g_HasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void DarkenPixels555(u16* pixels, i32 count, i32 alpha) {
  alpha = std::clamp(alpha, 0, DARKEN_FULL);
  // Full alpha must leave here: 256 << 8 is 65536, which does not fit the 16-bit lanes and would
  // become 0 there. The largest factor that goes on is 255 << 8 = 65280.
  if (alpha == DARKEN_FULL || count <= 0) return;
  const u32 a8 = static_cast<u32>(alpha) << 8;
  // With AVX2, 29 pixels split into 16, then 8, then 5 single ones.
  i32 i = 0;
#if defined(__x86_64__)
  if (g_HasAvx2) i = DarkenAvx2(pixels, count, a8);
  // Eight pixels at a time, the same arithmetic in 16-bit lanes.
  const __m128i factor = _mm_set1_epi16(static_cast<short>(a8));
  const __m128i blue = _mm_set1_epi16(0x001F);
  const __m128i green = _mm_set1_epi16(0x03E0);
  const __m128i red = _mm_set1_epi16(0x7C00);
  const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
  for (; i + 8 <= count; i += 8) {
    auto* at = reinterpret_cast<__m128i*>(pixels + i);
    const __m128i p = _mm_loadu_si128(at);
    const __m128i b = _mm_mulhi_epu16(_mm_and_si128(p, blue), factor);
    const __m128i g = _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(p, green), factor), green);
    const __m128i r = _mm_and_si128(_mm_mulhi_epu16(_mm_and_si128(p, red), factor), red);
    _mm_storeu_si128(at, _mm_or_si128(_mm_or_si128(_mm_and_si128(p, top), r), _mm_or_si128(g, b)));
  }
#endif
  for (; i < count; ++i) pixels[i] = DarkenPixel(pixels[i], a8);
}

void DarkenArea555(CDC* dc, const TWinRect& area, i32 alpha) {
  CBitmap* surface = dc ? dc->GetBitmap() : nullptr;
  if (!surface || surface->GetBitsPerPixel() != 16) return;
  const TWinPoint origin = dc->GetOrigin();
  const TWinRect clip = dc->GetClipRect();
  // The area within the clip and the surface's own edges, in the DC's coordinates.
  TWinRect r;
  // Minus the origin is the surface's first column or row in DC coordinates. A surface 100 wide
  // with origin x 10 covers -10 to 89, both inclusive.
  r.Set(std::max({area.left, clip.left, static_cast<i16>(-origin.x)}),
        std::max({area.top, clip.top, static_cast<i16>(-origin.y)}),
        std::min<i32>({area.right, clip.right, surface->GetWidth() - 1 - origin.x}),
        std::min<i32>({area.bottom, clip.bottom, surface->GetHeight() - 1 - origin.y}));
  if (r.IsEmpty()) return;
  // Held until the last row is done, since the row addresses point into this memory.
  TMemLock lock(surface->GetPixels());
  if (!lock) return;
  for (i32 y = r.bottom; y >= r.top; --y) {
    auto* row = reinterpret_cast<u16*>(surface->GetPixelAddress(r.left + origin.x, y + origin.y));
    if (row) DarkenPixels555(row, r.Width(), alpha);
  }
}

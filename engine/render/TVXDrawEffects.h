#pragma once

#include "zovm/base/Types.h"

// The draw parameters a visible hands to its images: up to four effect kinds
// (kind i in byte i of kinds) with one parameter each, the strength of the
// layer being drawn and the opacity in percent.
struct TVXDrawEffects {
  static constexpr i32 MAX_EFFECTS = 4;

  u32 kinds = 0;
  i32 params[MAX_EFFECTS] = {0, 0, 0, 0};
  i32 count = 0;
  u8 layerPercent = 100;
  u8 alpha = 100;

  // Appends one effect; ignored when four are set already.
  void Add(u8 kind, i32 param) {
    if (count < 0 || count >= MAX_EFFECTS) return;
    kinds = (kinds & ~(0xFFu << (8 * count))) | u32{kind} << (8 * count);
    params[count] = param;
    ++count;
  }
  u8 Kind(i32 i) const { return static_cast<u8>(kinds >> (8 * i)); }
};

// The effect kinds the palette images understand.
enum EVXDrawEffect : u8 {
  EFFECT_PLAYER = 0,      // parameter: player slot (player-colour images only)
  EFFECT_BRIGHTEN = 1,    // parameter: 0..8
  EFFECT_RED_FLASH = 2,   // parameter: 0..8
  EFFECT_RECOLOUR = 3,    // parameter: 15-bit colour for the 64 shade entries
  EFFECT_LEVEL_TINT = 4,  // parameter: level
};

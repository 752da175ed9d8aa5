#pragma once

#include "zovm/base/Types.h"

// The virtual-key codes of key events (0x201/0x202 param1 >> 16) and
// IsKeyDown. Letters and digits are their upper-case ASCII codes. The values
// also appear in data files.
inline constexpr u16 VKEY_LBUTTON = 0x01;
inline constexpr u16 VKEY_RBUTTON = 0x02;
inline constexpr u16 VKEY_MBUTTON = 0x04;
inline constexpr u16 VKEY_BACK = 0x08;
inline constexpr u16 VKEY_TAB = 0x09;
inline constexpr u16 VKEY_RETURN = 0x0D;
inline constexpr u16 VKEY_SHIFT = 0x10;
inline constexpr u16 VKEY_CONTROL = 0x11;
inline constexpr u16 VKEY_MENU = 0x12;  // Alt
inline constexpr u16 VKEY_PAUSE = 0x13;
inline constexpr u16 VKEY_CAPITAL = 0x14;
inline constexpr u16 VKEY_ESCAPE = 0x1B;
inline constexpr u16 VKEY_SPACE = 0x20;
inline constexpr u16 VKEY_PRIOR = 0x21;
inline constexpr u16 VKEY_NEXT = 0x22;
inline constexpr u16 VKEY_END = 0x23;
inline constexpr u16 VKEY_HOME = 0x24;
inline constexpr u16 VKEY_LEFT = 0x25;
inline constexpr u16 VKEY_UP = 0x26;
inline constexpr u16 VKEY_RIGHT = 0x27;
inline constexpr u16 VKEY_DOWN = 0x28;
inline constexpr u16 VKEY_SNAPSHOT = 0x2C;
inline constexpr u16 VKEY_INSERT = 0x2D;
inline constexpr u16 VKEY_DELETE = 0x2E;
inline constexpr u16 VKEY_LWIN = 0x5B;
inline constexpr u16 VKEY_RWIN = 0x5C;
inline constexpr u16 VKEY_APPS = 0x5D;
inline constexpr u16 VKEY_NUMPAD0 = 0x60;
inline constexpr u16 VKEY_MULTIPLY = 0x6A;
inline constexpr u16 VKEY_ADD = 0x6B;
inline constexpr u16 VKEY_SUBTRACT = 0x6D;
inline constexpr u16 VKEY_DECIMAL = 0x6E;
inline constexpr u16 VKEY_DIVIDE = 0x6F;
inline constexpr u16 VKEY_F1 = 0x70;
inline constexpr u16 VKEY_F4 = 0x73;
inline constexpr u16 VKEY_NUMLOCK = 0x90;
inline constexpr u16 VKEY_SCROLL = 0x91;
inline constexpr u16 VKEY_OEM_1 = 0xBA;  // ;
inline constexpr u16 VKEY_OEM_PLUS = 0xBB;
inline constexpr u16 VKEY_OEM_COMMA = 0xBC;
inline constexpr u16 VKEY_OEM_MINUS = 0xBD;
inline constexpr u16 VKEY_OEM_PERIOD = 0xBE;
inline constexpr u16 VKEY_OEM_2 = 0xBF;  // /
inline constexpr u16 VKEY_OEM_3 = 0xC0;  // `
inline constexpr u16 VKEY_OEM_4 = 0xDB;  // [
inline constexpr u16 VKEY_OEM_5 = 0xDC;  // backslash
inline constexpr u16 VKEY_OEM_6 = 0xDD;  // ]
inline constexpr u16 VKEY_OEM_7 = 0xDE;  // '
inline constexpr u16 VKEY_OEM_102 = 0xE2;

// Modifier bits of key, character and wheel events (param2).
inline constexpr u32 KEYMOD_ALT = 1;
inline constexpr u32 KEYMOD_CTRL = 2;
inline constexpr u32 KEYMOD_SHIFT = 8;

// A key as the window system sees it: the virtual-key code and the key's
// unshifted character from the keyboard map (letters upper case; 0 for keys
// without one).
struct TVirtualKey {
  u16 code = 0;
  u16 character = 0;
};

// The virtual key of an SDL key (SDL_Keycode, SDL_Scancode): by the layout's
// key first, so letters follow the keyboard layout, then by the physical key
// for layouts whose keys have no Latin meaning. {0, 0} for unknown keys.
TVirtualKey VirtualKeyFromSdl(i32 keycode, i32 scancode);
// The SDL scancodes that make up a virtual key under the current layout (two
// for Shift, Ctrl and Alt); answers how many were written (at most room).
i32 SdlScancodesForVirtualKey(u32 virtualKey, i32* scancodes, i32 room);
// The modifier bits of an SDL modifier state (SDL_Keymod).
u32 ModifierBitsFromSdl(u32 sdlModifiers);
// The character a key press types besides its key event, as the OS's key
// translation made it where no text event comes: Backspace 8, Tab 9, Enter 13
// (Ctrl+Enter 10), Escape 27, Ctrl+A..Z 1..26. 0 for none.
u16 ControlCharacterForKey(u16 virtualKey, u32 modifierBits);

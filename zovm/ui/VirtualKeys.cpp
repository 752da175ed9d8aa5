/*
 * Translates between SDL's keys and the virtual-key codes used by the window system. Incoming keys
 * are looked up by keycode first and by scancode second, so the user's layout wins over the
 * physical position. The reverse direction lists every scancode that can produce a virtual key.
 * Two smaller functions reduce SDL's modifier mask to three bits and work out the control
 * character a key press types. Everything rests on one constant table plus arithmetic for letters
 * and digits, and nothing is kept between calls.
 */
#include "zovm/ui/VirtualKeys.h"

#include <SDL.h>

namespace {

// The one table between SDL keys and virtual keys, apart from the letter and
// digit ranges. The scancode is the key's place on a US keyboard, used when
// the layout's keycode is not in the table.
struct TKeyEntry {
  SDL_Keycode key;
  SDL_Scancode scancode;
  // Not unique: both Shift keys share one code, and so do Return and keypad Enter.
  u16 code;
  // The character that goes with the key, 0 when it has none.
  u16 character;
};

// Lookups from SDL take the first matching row, while the reverse lookup gathers all rows with the
// code, in this order. A key added here works in both directions.
constexpr TKeyEntry KEY_TABLE[] = {
    {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VKEY_BACK, 8},
    {SDLK_TAB, SDL_SCANCODE_TAB, VKEY_TAB, 9},
    {SDLK_RETURN, SDL_SCANCODE_RETURN, VKEY_RETURN, 13},
    {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VKEY_RETURN, 13},
    {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VKEY_SHIFT, 0},
    {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, VKEY_SHIFT, 0},
    {SDLK_LCTRL, SDL_SCANCODE_LCTRL, VKEY_CONTROL, 0},
    {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VKEY_CONTROL, 0},
    {SDLK_LALT, SDL_SCANCODE_LALT, VKEY_MENU, 0},
    {SDLK_RALT, SDL_SCANCODE_RALT, VKEY_MENU, 0},
    {SDLK_PAUSE, SDL_SCANCODE_PAUSE, VKEY_PAUSE, 0},
    {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VKEY_CAPITAL, 0},
    {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, VKEY_ESCAPE, 27},
    {SDLK_SPACE, SDL_SCANCODE_SPACE, VKEY_SPACE, ' '},
    {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VKEY_PRIOR, 0},
    {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, VKEY_NEXT, 0},
    {SDLK_END, SDL_SCANCODE_END, VKEY_END, 0},
    {SDLK_HOME, SDL_SCANCODE_HOME, VKEY_HOME, 0},
    {SDLK_LEFT, SDL_SCANCODE_LEFT, VKEY_LEFT, 0},
    {SDLK_UP, SDL_SCANCODE_UP, VKEY_UP, 0},
    {SDLK_RIGHT, SDL_SCANCODE_RIGHT, VKEY_RIGHT, 0},
    {SDLK_DOWN, SDL_SCANCODE_DOWN, VKEY_DOWN, 0},
    {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VKEY_SNAPSHOT, 0},
    {SDLK_INSERT, SDL_SCANCODE_INSERT, VKEY_INSERT, 0},
    {SDLK_DELETE, SDL_SCANCODE_DELETE, VKEY_DELETE, 0},
    {SDLK_LGUI, SDL_SCANCODE_LGUI, VKEY_LWIN, 0},
    {SDLK_RGUI, SDL_SCANCODE_RGUI, VKEY_RWIN, 0},
    {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, VKEY_APPS, 0},
    {SDLK_KP_0, SDL_SCANCODE_KP_0, VKEY_NUMPAD0 + 0, '0'},
    {SDLK_KP_1, SDL_SCANCODE_KP_1, VKEY_NUMPAD0 + 1, '1'},
    {SDLK_KP_2, SDL_SCANCODE_KP_2, VKEY_NUMPAD0 + 2, '2'},
    {SDLK_KP_3, SDL_SCANCODE_KP_3, VKEY_NUMPAD0 + 3, '3'},
    {SDLK_KP_4, SDL_SCANCODE_KP_4, VKEY_NUMPAD0 + 4, '4'},
    {SDLK_KP_5, SDL_SCANCODE_KP_5, VKEY_NUMPAD0 + 5, '5'},
    {SDLK_KP_6, SDL_SCANCODE_KP_6, VKEY_NUMPAD0 + 6, '6'},
    {SDLK_KP_7, SDL_SCANCODE_KP_7, VKEY_NUMPAD0 + 7, '7'},
    {SDLK_KP_8, SDL_SCANCODE_KP_8, VKEY_NUMPAD0 + 8, '8'},
    {SDLK_KP_9, SDL_SCANCODE_KP_9, VKEY_NUMPAD0 + 9, '9'},
    {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, VKEY_MULTIPLY, '*'},
    {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VKEY_ADD, '+'},
    {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, VKEY_SUBTRACT, '-'},
    {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, VKEY_DECIMAL, '.'},
    {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, VKEY_DIVIDE, '/'},
    {SDLK_F1, SDL_SCANCODE_F1, VKEY_F1 + 0, 0},
    {SDLK_F2, SDL_SCANCODE_F2, VKEY_F1 + 1, 0},
    {SDLK_F3, SDL_SCANCODE_F3, VKEY_F1 + 2, 0},
    {SDLK_F4, SDL_SCANCODE_F4, VKEY_F1 + 3, 0},
    {SDLK_F5, SDL_SCANCODE_F5, VKEY_F1 + 4, 0},
    {SDLK_F6, SDL_SCANCODE_F6, VKEY_F1 + 5, 0},
    {SDLK_F7, SDL_SCANCODE_F7, VKEY_F1 + 6, 0},
    {SDLK_F8, SDL_SCANCODE_F8, VKEY_F1 + 7, 0},
    {SDLK_F9, SDL_SCANCODE_F9, VKEY_F1 + 8, 0},
    {SDLK_F10, SDL_SCANCODE_F10, VKEY_F1 + 9, 0},
    {SDLK_F11, SDL_SCANCODE_F11, VKEY_F1 + 10, 0},
    {SDLK_F12, SDL_SCANCODE_F12, VKEY_F1 + 11, 0},
    {SDLK_F13, SDL_SCANCODE_F13, VKEY_F1 + 12, 0},
    {SDLK_F14, SDL_SCANCODE_F14, VKEY_F1 + 13, 0},
    {SDLK_F15, SDL_SCANCODE_F15, VKEY_F1 + 14, 0},
    {SDLK_F16, SDL_SCANCODE_F16, VKEY_F1 + 15, 0},
    {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, VKEY_NUMLOCK, 0},
    {SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, VKEY_SCROLL, 0},
    {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VKEY_OEM_1, ';'},
    {SDLK_EQUALS, SDL_SCANCODE_EQUALS, VKEY_OEM_PLUS, '='},
    {SDLK_COMMA, SDL_SCANCODE_COMMA, VKEY_OEM_COMMA, ','},
    {SDLK_MINUS, SDL_SCANCODE_MINUS, VKEY_OEM_MINUS, '-'},
    {SDLK_PERIOD, SDL_SCANCODE_PERIOD, VKEY_OEM_PERIOD, '.'},
    {SDLK_SLASH, SDL_SCANCODE_SLASH, VKEY_OEM_2, '/'},
    {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, VKEY_OEM_3, '`'},
    {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, VKEY_OEM_4, '['},
    {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, VKEY_OEM_5, '\\'},
    {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, VKEY_OEM_6, ']'},
    {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, VKEY_OEM_7, '\''},
    {SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, VKEY_OEM_102, '<'},
};

// SDL's letter keycodes are lower-case ASCII and virtual keys use the capital, so SDLK_d gives 'A'
// + 3 = 'D'. Code 0 in the result means no letter or digit, and the caller then goes on searching.
TVirtualKey LetterOrDigitFromKeycode(i32 keycode) {
  if (keycode >= SDLK_a && keycode <= SDLK_z) {
    const auto upper = static_cast<u16>('A' + (keycode - SDLK_a));
    return {upper, upper};
  }
  if (keycode >= SDLK_0 && keycode <= SDLK_9) {
    // Digit keycodes are already the ASCII digits.
    const auto digit = static_cast<u16>(keycode);
    return {digit, digit};
  }
  return {};
}

// The same answer from the key's position. SDL numbers the letter scancodes in alphabetical order,
// so an offset from SDL_SCANCODE_A is enough.
TVirtualKey LetterOrDigitFromScancode(i32 scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    const auto upper = static_cast<u16>('A' + (scancode - SDL_SCANCODE_A));
    return {upper, upper};
  }
  // Scancodes run 1..9 then 0.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
    const auto digit = static_cast<u16>('1' + (scancode - SDL_SCANCODE_1));
    return {digit, digit};
  }
  // Zero comes after nine in scancode order, so the offset from '1' cannot reach it.
  if (scancode == SDL_SCANCODE_0) return {'0', '0'};
  return {};
}

}  // namespace

// Tries four lookups, and their order matters: both keycode steps must come before the scancode
// steps, or a key moved by the layout would be reported by its US position. On a French keyboard
// the key at the US Q place has keycode SDLK_a and gives 'A'.
TVirtualKey VirtualKeyFromSdl(i32 keycode, i32 scancode) {
  if (TVirtualKey key = LetterOrDigitFromKeycode(keycode); key.code) return key;
  for (const TKeyEntry& entry : KEY_TABLE) {
    if (entry.key == keycode) return {entry.code, entry.character};
  }
  // Reached when the layout puts another character on the key: keycode SDLK_AMPERSAND with
  // SDL_SCANCODE_1 is in neither keycode lookup and gives '1' here.
  if (TVirtualKey key = LetterOrDigitFromScancode(scancode); key.code) return key;
  for (const TKeyEntry& entry : KEY_TABLE) {
    if (entry.scancode == scancode) return {entry.code, entry.character};
  }
  // Code 0 tells the caller that the key has no virtual key.
  return {};
}

// Fills scancodes with distinct entries and returns how many, at most room. VKEY_SHIFT gives the
// left and the right Shift; with room 1 only the left one is returned, without any sign that
// another was dropped. An unknown virtual key returns 0.
i32 SdlScancodesForVirtualKey(u32 virtualKey, i32* scancodes, i32 room) {
  i32 count = 0;
  auto add = [&](SDL_Scancode scancode) {
    // Checking the room here keeps every write inside the caller's array; with room 0 nothing is
    // written.
    if (scancode == SDL_SCANCODE_UNKNOWN || count >= room) return;
    for (i32 i = 0; i < count; ++i) {
      if (scancodes[i] == scancode) return;
    }
    scancodes[count++] = scancode;
  };
  // Letters and digits follow the layout; without a keyboard map (video not
  // started) they sit where a US keyboard has them.
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    // SDL knows letters by their lower-case keycode, so 'C' is asked for as SDLK_a + 2, which is
    // SDLK_c.
    const SDL_Scancode mapped = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(SDLK_a + (virtualKey - 'A')));
    add(mapped != SDL_SCANCODE_UNKNOWN ? mapped : static_cast<SDL_Scancode>(SDL_SCANCODE_A + (virtualKey - 'A')));
    return count;
  }
  if (virtualKey >= '0' && virtualKey <= '9') {
    const SDL_Scancode mapped = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(virtualKey));
    // Zero needs its own case, because its scancode follows that of nine instead of preceding that
    // of one.
    const SDL_Scancode us =
        virtualKey == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (virtualKey - '1'));
    add(mapped != SDL_SCANCODE_UNKNOWN ? mapped : us);
    return count;
  }
  // No early exit, since several rows can share the code. These scancodes are the table's US
  // positions, whatever the layout.
  for (const TKeyEntry& entry : KEY_TABLE) {
    if (entry.code == virtualKey) add(entry.scancode);
  }
  return count;
}

// Each KMOD mask covers the left and the right key, so either one sets the bit. Other modifiers,
// such as Num Lock, are dropped.
u32 ModifierBitsFromSdl(u32 sdlModifiers) {
  u32 bits = 0;
  if (sdlModifiers & KMOD_ALT) bits |= KEYMOD_ALT;
  if (sdlModifiers & KMOD_CTRL) bits |= KEYMOD_CTRL;
  if (sdlModifiers & KMOD_SHIFT) bits |= KEYMOD_SHIFT;
  return bits;
}

// Returns the control character of a key press, or 0 when there is none. Plain letters give 0 as
// well, and Shift has no influence.
u16 ControlCharacterForKey(u16 virtualKey, u32 modifierBits) {
  // Alt turns key presses into menu keys, which type nothing.
  if (modifierBits & KEYMOD_ALT) return 0;
  const bool ctrl = (modifierBits & KEYMOD_CTRL) != 0;
  switch (virtualKey) {
    case VKEY_BACK: return 8;
    case VKEY_TAB: return 9;
    // Ctrl turns the carriage return into a line feed.
    case VKEY_RETURN: return ctrl ? 10 : 13;
    case VKEY_ESCAPE: return 27;
    default: break;
  }
  // Ctrl with a letter gives its place in the alphabet: Ctrl+A is 1 and Ctrl+Z is 26. Ctrl+H
  // therefore gives 8, the same as Backspace.
  if (ctrl && virtualKey >= 'A' && virtualKey <= 'Z') return static_cast<u16>(virtualKey - 'A' + 1);
  return 0;
}

#pragma once

#include "zovm/base/Types.h"

// The window system's dialogs show texts written in their INI files; the
// localisation layer above (engine/core) translates them. It installs a
// translator here at start-up, and the dialogs call TranslateText or
// TranslateTextInPlace without knowing the translation tables. Without a
// translator every text stays as written.

// Answers the translation of key in context (context may be null or empty),
// or key itself when there is none. The answer stays valid until the
// translator's tables change.
using TTextTranslateFn = const char* (*)(const char* key, const char* context);

// Installs the translator; null removes it. Main thread only.
void SetTextTranslator(TTextTranslateFn translate);
TTextTranslateFn GetTextTranslator();

// The installed translator's answer, or key when none is installed. A null key
// answers null.
const char* TranslateText(const char* key, const char* context);
// Replaces the text in buffer by its translation when that fits size bytes
// with its terminator; otherwise, and for an empty text, the buffer stays as it
// was. Returns buffer.
char* TranslateTextInPlace(char* buffer, u32 size, const char* context);

// Copies text (with its terminator) over buffer when its length is at most
// size - 1; otherwise leaves buffer unchanged. text may be buffer itself.
// Returns buffer.
char* ReplaceTextIfFits(char* buffer, u32 size, const char* text);

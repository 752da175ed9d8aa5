#pragma once

#include <memory>

#include "zovm/base/CObject.h"

class CBitmap;
class CFile;

// 32-bit Truevision TGA pictures, uncompressed (image type 2) or run-length
// (type 10). Other types and depths are refused with BADPARAMS; a picture
// whose pixels cannot lie in the rest of the file, a run that reaches past
// the last pixel and a size beyond 8191 x 32767 give INVALIDFORMAT; short
// reads give the file's error. The answer is a 32-bit bitmap (pixel type 5)
// with its rows stored bottom-up as in the file (the origin bits of the
// descriptor are not looked at), or null with the reason in *error.
std::unique_ptr<CBitmap> ReadTga(CFile& stream, TErrorId* error = nullptr);
// ReadTga on a path opened for reading through the file API.
std::unique_ptr<CBitmap> LoadTga(const char* path, TErrorId* error = nullptr);

// Expands TGA run-length packets of pixelSize-byte pixels from in into exactly
// out.size() bytes. INVALIDFORMAT when a packet reaches past the output,
// READFAIL when the input ends first. *used (when given) gets the bytes read.
[[nodiscard]] TErrorId DecodeTgaRle(const u8* in, u32 inSize, u8* out, u32 outSize, u32 pixelSize,
                                    u32* used = nullptr);

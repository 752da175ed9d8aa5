#pragma once

#include <memory>

#include "engine/render/CVXImage.h"

// Makes the image a name stands for: an RLE file, its side file over the
// store, or a BMP file (columns, rows and draw mode matter only to BMP
// files). On failure *image may hold a partly made image; the caller frees it.
[[nodiscard]] TErrorId LoadImage(const char* name, i32 columns, i32 rows, i32 drawMode,
                                 std::unique_ptr<CVXImage>& image);

class CBitmap;
class CFile;

// Reads one image record from the stream by its 6-byte magic: "IMGBMP" makes
// a CVXBmpImage (refused with INVALIDFORMAT and no image for side-file data),
// "IMGRLE" a CVXRLEImage; anything else, a short read included, gives
// WHATAMESS and leaves out untouched. When the record's Read fails its error
// is returned and the partly read image is still handed out.
[[nodiscard]] TErrorId CreateImageFromStream(CFile& stream, std::unique_ptr<CVXImage>& out, EVXImageData data);
// Reads an RLE file; with the side-file store open, "x.rle" is read from its
// side file "x.rle.mmp" when that exists (and paths of 4 characters or fewer
// give FILENOTFOUND).
[[nodiscard]] TErrorId LoadRLEImageFile(const char* path, std::unique_ptr<CVXImage>& out);
// Converts every ".rle" file under "Units/", "Buildings/", "MapObjects/" and
// "Visuals/" into a side file beside it, appending all run data to the store
// at storePath. Files that fail are traced and skipped. BADPARAMS while the
// read store is mapped (its images point into the file being rewritten) or
// when the store cannot be opened; else null.
[[nodiscard]] TErrorId ConvertImagesToRLE(const char* storePath = "rle.mmp");
// Both 24-bit bitmaps of one size (else BADPARAMS): every target pixel whose
// mask pixel is colour a or colour b becomes colour a. Colours 0xRRGGBB.
[[nodiscard]] TErrorId BitmapApplyKeyColour(CBitmap& target, const CBitmap& mask, u32 colourA, u32 colourB);
// A 24-bit bitmap (else BADPARAMS): every pixel other than colour b becomes a.
[[nodiscard]] TErrorId BitmapFillOtherColours(CBitmap& bitmap, u32 colourA, u32 colourB);

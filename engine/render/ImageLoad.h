#pragma once

#include <memory>

#include "engine/render/CVXImage.h"

// Makes the image a name stands for: an RLE file, its side file over the
// store, or a BMP file (columns, rows and draw mode matter only to BMP
// files). On failure *image may hold a partly made image; the caller frees it.
[[nodiscard]] TErrorId LoadImage(const char* name, i32 columns, i32 rows, i32 drawMode,
                                 std::unique_ptr<CVXImage>& image);

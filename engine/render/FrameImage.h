#pragma once

#include <memory>
#include <string>
#include <vector>

class CBitmap;

// Rendered animation frames of the asset import: files named prefix, row set
// number, "x", four-digit frame number and ".bmp" (or ".tga") in one folder,
// such as walk1x0000.bmp, walk2x0000.bmp.

// The longest leading part of letters and blanks that every ".tga" and ".bmp"
// name of the folder shares (letters compared without regard to case); empty
// when there is none.
std::string FindFramePrefix(const std::string& folder);
// Row sets 1..rows with at least one frame each; the frame numbers of row set
// 1 that every row set has, sorted ascending.
void ScanFrameSequence(int& rows, int& frames, std::vector<int>& numbers, const std::string& folder,
                       const std::string& prefix);
// The frames as one new 24-bit sheet: one column of frames per row set, one
// row per frame number. An empty prefix is first found with FindFramePrefix.
// Frames load as TGA when the first one exists as TGA (32-bit TGA frames are
// narrowed to 24 bits), else as BMP; every frame must be 24-bit and of the
// first frame's size. Null when there are no frames or one fails.
std::unique_ptr<CBitmap> LoadFrameImage(int& rows, int& frames, const std::string& folder, std::string& prefix);

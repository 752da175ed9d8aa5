#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"

// Attribute readers of the placement script: names without case, the last
// of repeated names counts, values decoded before they are read.

// The decoded value of an attribute; false when the element lacks it.
inline bool PlacementText(const TXmlElement& element, const char* name, std::string& out) {
  bool found = false;
  XmlMatchAttributes(element, {name}, [&](int, const std::string& text) {
    out = text;
    found = true;
  });
  return found;
}

inline std::string PlacementString(const TXmlElement& element, const char* name) {
  std::string text;
  PlacementText(element, name, text);
  return text;
}

// A leading decimal number (0 without digits); `fallback` without the
// attribute.
inline i32 PlacementInt(const TXmlElement& element, const char* name, i32 fallback) {
  std::string text;
  return PlacementText(element, name, text) ? StrToInt(text.c_str()) : fallback;
}

// A decimal float; false (out unchanged) without the attribute, without a
// number or with one that is not finite.
inline bool PlacementFloat(const TXmlElement& element, const char* name, float& out) {
  std::string text;
  float value = 0.0f;
  if (!PlacementText(element, name, text) || std::sscanf(text.c_str(), "%f", &value) != 1 || !std::isfinite(value)) {
    return false;
  }
  out = value;
  return true;
}

inline float PlacementFloatOr(const TXmlElement& element, const char* name, float fallback) {
  PlacementFloat(element, name, fallback);
  return fallback;
}

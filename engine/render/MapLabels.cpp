/*
 * Reads map labels from XML, writes them back as XML text and draws them over a picture of the
 * map. Both loaders empty the list and let one handler append to it while the parser runs, so
 * labels read before an error remain. Drawing turns map units into picture pixels, centres each
 * text there and pushes it back inside the picture. The shorter drawing call borrows the font from
 * the resource cache around the longer one.
 */
#include "engine/render/MapLabels.h"

#include <algorithm>
#include <strings.h>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/ReplaceWithText.h"
#include "engine/world/CVXMap.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CRLCache.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 READ_CHUNK = 0x4000;
constexpr u32 SHADOW_PIXEL = 0;
constexpr u32 TEXT_PIXEL = 0x7FFF;

// Appends a label for every "label" element, wherever it stands.
class TLabelReader : public CXmlHandler {
 public:
  explicit TLabelReader(TMapLabelList& target) : labels(target) {}
  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    // Past the limit further labels are passed over without raising an error.
    if (strcasecmp(element.name, "label") != 0 || labels.size() >= MAP_LABEL_COUNT_LIMIT) return;
    TMapLabel& label = labels.emplace_back();
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const TXmlAttribute& a = element.attributes[i];
      if (strcasecmp(a.name, "text") == 0) {
        // The writer's escapes; a tab (which an attribute cannot keep) reads
        // as the blank it becomes when written.
        std::string text = XmlUnescape(a.value);
        std::replace(text.begin(), text.end(), '\t', ' ');
        char cut[MAP_LABEL_TEXT_LIMIT + 1];
        // The buffer holds 255 bytes and the terminator; the cut falls between characters, so no
        // partial UTF-8 sequence is left.
        Utf8CopyTruncated(cut, text.c_str(), sizeof cut);
        label.text = cut;
      } else if (strcasecmp(a.name, "x") == 0) {
        // A failed parse puts the default back, whatever it left in the field.
        if (XmlParseInt(a.value, label.x)) label.x = -1;
      } else if (strcasecmp(a.name, "y") == 0) {
        if (XmlParseInt(a.value, label.y)) label.y = -1;
      }
    }
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}

 private:
  TMapLabelList& labels;
};

i32 FontHeight(const CGlyphFont& font) {
  float metrics[GLYPH_METRIC_COUNT] = {};
  font.GetMetrics(metrics);
  return static_cast<i32>(metrics[0] + metrics[4]);
}

// The picture coordinate of a map coordinate, scale picture / map; far
// points end up far outside, never wrapped.
i32 Scale(i32 v, i32 picture, i32 map) {
  // The product is formed in 64 bits: 4096 on a map 8192 wide gives 4096 * 512 / 8192 = 256 in a
  // picture of 512. The limit of 2^30 leaves room for the centring arithmetic in 32 bits.
  return static_cast<i32>(std::clamp<i64>(i64{v} * picture / map, -(i64{1} << 30), i64{1} << 30));
}

}  // namespace

TErrorId LoadMapLabels(const char* path, TMapLabelList& labels) {
  labels.clear();
  TLabelReader handler(labels);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.ParseFile(path, READ_CHUNK);
}

TErrorId LoadMapLabels(CFile& file, TMapLabelList& labels) {
  labels.clear();
  TLabelReader handler(labels);
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.Parse(file, READ_CHUNK);
}

std::string FormatMapLabels(const TMapLabelList& labels) {
  std::string text = "\t<root>\r\n";
  for (const TMapLabel& label : labels) {
    text += "\t\t<label\r\n\t\t\ttext=\"" + XmlEscape(label.text.c_str()) + "\"\r\n";
    text += "\t\t\tx=\"" + std::to_string(label.x) + "\"\r\n";
    text += "\t\t\ty=\"" + std::to_string(label.y) + "\"/>\r\n";
  }
  return text + "\t</root>\r\n";
}

TErrorId SaveMapLabels(const char* path, const TMapLabelList& labels) {
  return ReplaceWithText(path, FormatMapLabels(labels));
}

void DrawMapLabels(CBitmap& bitmap, const TMapLabelList& labels, i32 skipped, bool translate, CGlyphFont* font,
                   const TRect& mapBounds) {
  // Both edges belong to the rect, hence the + 1: 0 to 8191 is 8192 wide. 64 bits keep extreme
  // edges from overflowing before the check below.
  const i64 mapWidth = i64{mapBounds.right} - mapBounds.left + 1, mapHeight = i64{mapBounds.bottom} - mapBounds.top + 1;
  if (!font || mapWidth <= 0 || mapHeight <= 0 || mapWidth > INT32_MAX || mapHeight > INT32_MAX) return;
  const i32 width = bitmap.GetWidth(), height = bitmap.GetHeight();
  if (width <= 0 || height <= 0) return;
  CMemoryDC dc(&bitmap);
  const i32 h = FontHeight(*font) + 1;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Compared as signed numbers, so -1 matches no index.
    if (static_cast<i64>(i) == skipped) continue;
    const TMapLabel& label = labels[i];
    const char* text = label.text.c_str();
    if (translate && g_AdvTranslationTable) text = g_AdvTranslationTable->Translate(text, MAP_LABEL_CONTEXT);
    if (!text || !*text) continue;
    i32 w = FontMeasureText(font, text, -1);
    // Rounded up to an even width, 13 to 14, so that halving it loses nothing.
    w += w & 1;
    const i32 px = Scale(label.x, width, static_cast<i32>(mapWidth));
    const i32 py = Scale(label.y, height, static_cast<i32>(mapHeight));
    // At least 0 first, then at most the far edge: a text wider than the
    // picture starts left of it and is cut by the surface.
    const i32 left = std::min(std::max(px - w / 2, 0), width - w);
    const i32 top = std::min(std::max(py - h / 2, 0), height - h);
    // The shadow goes first, or it would cover the white text.
    FontDrawText(&dc, font, left + 1, top + 1, text, -1, SHADOW_PIXEL);
    FontDrawText(&dc, font, left, top, text, -1, TEXT_PIXEL);
  }
}

TErrorId DrawMapLabels(CBitmap& bitmap, const TMapLabelList& labels, i32 skipped, bool translate) {
  // An empty list is a success, even without a cache or a map.
  if (labels.empty()) return nullptr;
  if (!g_ResourceCache || !g_CurrentMap) return ERR_NOTFOUND;
  void* font = nullptr;
  // The loaded font is held until the drawing is over and given back by the Release below.
  if (TErrorId err = g_ResourceCache->Load(RESOURCE_AAFONT, MAP_LABELS_FONT, &font, RESOURCE_EXTRA_NONE)) return err;
  if (!font) return ERR_NOTFOUND;
  DrawMapLabels(bitmap, labels, skipped, translate, static_cast<CGlyphFont*>(font), g_CurrentMap->GetBounds());
  (void)g_ResourceCache->Release(RESOURCE_AAFONT, &font);
  return nullptr;
}

/*
 * Draws shapes, text and images on a device context that is held only between begin and end.
 * Callers give layout pixels, which the public methods turn into device pixels before calling GDI.
 * Brushes, pens and fonts come from maps that outlive the frame, so a handle is created the first
 * time its key is seen and deleted by releaseCache.
 */
#include "winui/canvas.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "winui/api.h"
#include "winui/fonts.h"

namespace winui {

namespace {

// DT_VCENTER has an effect only together with DT_SINGLELINE.
constexpr UINT singleLine = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

UINT textFlags(TextAlign align) {
  switch (align) {
    case AlignCenter:
      return DT_CENTER | singleLine;
    case AlignRight:
      return DT_RIGHT | singleLine;
    case AlignWrap:
      return DT_WORDBREAK | DT_NOPREFIX;
    default:
      return DT_LEFT | singleLine;
  }
}

// The font as it is made and cached: the default face and size filled in.
Font completed(const Font& font) {
  // Filling in the defaults before the lookup lets an empty face and the default face spelled out
  // share one cached font.
  Font full = font;
  if (full.Face.empty()) full.Face = DefaultFace();
  if (full.Size <= 0) full.Size = 16;
  return full;
}

// Device pixels as layout pixels, rounded up so that what was measured fits where it is drawn.
int layout(int pixels, double scale) { return static_cast<int>(std::ceil(pixels / scale)); }

// With DT_CALCRECT among the flags nothing is drawn and the needed size is written into rect
// instead.
int drawText(HDC dc, std::string_view text, RECT* rect, UINT flags) {
  std::wstring wide = utf16(text);
  return DrawTextW(dc, wide.data(), static_cast<int>(wide.size()), rect, flags);
}

}  // namespace

void Canvas::begin(HDC dc, int width, int height, double scale) {
  dc_ = dc;
  scale_ = scale;
  // Rounding up covers the whole surface: 1001 device pixels at scale 1.5 give 668 layout pixels,
  // not 667.
  W = layout(width, scale);
  H = layout(height, scale);
  SetBkMode(dc_, TRANSPARENT);
  SetStretchBltMode(dc_, HALFTONE);
  SetBrushOrgEx(dc_, 0, 0, nullptr);  // HALFTONE moves the brush origin
  // Null marks that no font has been selected in this frame yet; selectFont relies on it.
  oldFont_ = nullptr;
}

void Canvas::end() {
  // Gives the context its own font back, so that no cached font stays selected in it after the
  // frame.
  if (oldFont_ != nullptr) SelectObject(dc_, oldFont_);
  oldFont_ = nullptr;
  dc_ = nullptr;
}

// GDI does not delete a font, brush or pen properly while a context still holds it, so a frame
// must have ended before this runs.
void Canvas::releaseCache() {
  for (auto& [color, handle] : brushes_) DeleteObject(handle);
  for (auto& [color, handle] : pens_) DeleteObject(handle);
  for (auto& [font, handle] : fonts_) DeleteObject(handle);
  brushes_.clear();
  pens_.clear();
  fonts_.clear();
}

HBRUSH Canvas::brush(Color color) {
  // One lookup both finds the entry and reserves it; the handle is created only for a new key.
  auto [it, added] = brushes_.try_emplace(color, nullptr);
  if (added) it->second = CreateSolidBrush(color.ref());
  return it->second;
}

HPEN Canvas::pen(Color color) {
  auto [it, added] = pens_.try_emplace(color, nullptr);
  if (added) it->second = CreatePen(PS_SOLID, 1, color.ref());
  return it->second;
}

void Canvas::selectFont(const Font& font) {
  Font made = completed(font);
  made.Size = Scaled(made.Size, scale_);  // made at the size it is drawn at, never stretched
  auto [it, added] = fonts_.try_emplace(std::move(made), nullptr);
  if (added) {
    const Font& key = it->first;
    // A negative height asks for the size of the characters themselves; a positive one would
    // include the internal leading and give smaller text.
    it->second = CreateFontW(-key.Size, 0, 0, 0, key.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             0, 0, ANTIALIASED_QUALITY, 0, utf16(key.Face).c_str());
  }
  HGDIOBJ previous = SelectObject(dc_, it->second);
  // Only the first selection of a frame hands back the context's own font; later ones return
  // cached fonts, which must not overwrite it.
  if (oldFont_ == nullptr) oldFont_ = previous;
}

void Canvas::Fill(Rect rect, Color color) {
  const RECT area = Pixels(rect).win();
  FillRect(dc_, &area, brush(color));
}

void Canvas::RoundRect(Rect rect, int radius, Color fill, Color border) {
  const Rect at = Pixels(rect);
  // GDI wants the full width and height of the corner's ellipse, so the radius is doubled.
  const int corner = Scaled(2 * radius, scale_);
  // The border is one layout pixel wide. Where that is more than one device pixel it is drawn as
  // the border's shape with the face's inside it: a wide pen is many times slower to draw.
  const int thick = Scaled(1, scale_);
  if (thick > 1 && fill != border) {
    roundRect(at, corner, border, border);
    // The inner corner shrinks by the border on both sides to keep the curves parallel: radius 8
    // at scale 2 gives a corner of 32, a border of 2 and an inner corner of 28.
    roundRect(at.Inset(thick), std::max(corner - 2 * thick, 0), fill, fill);
  } else {
    roundRect(at, corner, fill, border);
  }
}

void Canvas::roundRect(Rect at, int corner, Color fill, Color border) {
  HGDIOBJ oldBrush = SelectObject(dc_, brush(fill));
  HGDIOBJ oldPen = SelectObject(dc_, pen(border));
  ::RoundRect(dc_, at.X, at.Y, at.X + at.W, at.Y + at.H, corner, corner);
  // The old objects go back at once, so the cached brush and pen never stay selected.
  SelectObject(dc_, oldBrush);
  SelectObject(dc_, oldPen);
}

void Canvas::Text(std::string_view text, Rect rect, TextAlign align, const Font& font, Color color) {
  selectFont(font);
  SetTextColor(dc_, color.ref());
  RECT area = Pixels(rect).win();
  drawText(dc_, text, &area, textFlags(align));
}

TextExtent Canvas::Measure(std::string_view text, const Font& font, int maxWidth) {
  selectFont(font);
  // The right edge is the width at which DT_WORDBREAK wraps; DT_CALCRECT then replaces it with the
  // width the text takes.
  RECT area{0, 0, std::max(Scaled(maxWidth, scale_), 0), 0};
  const UINT lines = maxWidth < 1 ? DT_SINGLELINE : DT_WORDBREAK;
  drawText(dc_, text, &area, DT_CALCRECT | DT_NOPREFIX | lines);
  return TextExtent{layout(static_cast<int>(area.right - area.left), scale_),
                    layout(static_cast<int>(area.bottom - area.top), scale_)};
}

bool Canvas::TextFit(std::string_view text, Rect rect, int smallest, const Font& font, Color color) {
  Font sized = completed(font);
  smallest = std::max(smallest, 1);
  const auto fits = [&](int size) {
    sized.Size = size;
    // Each size tried selects its own font, so a search also leaves those fonts in the cache.
    const TextExtent extent = Measure(text, sized, rect.W);
    return extent.W <= rect.W && extent.H <= rect.H;
  };
  int size = completed(font).Size;
  while (size > smallest && !fits(size)) --size;
  // The loop stops at smallest without testing it. From 20 down to 12 it tries 20 to 13, and 12 is
  // measured here; stopping earlier means that the size fitted.
  const bool fitted = size > smallest || fits(smallest);
  // A font that starts below smallest is raised to it: size 10 with smallest 12 draws at 12.
  sized.Size = std::max(size, smallest);
  Text(text, rect, AlignWrap, sized, color);
  return fitted;
}

void Canvas::Image(const Bitmap* bitmap, Rect rect) {
  if (bitmap == nullptr || bitmap->bgra.empty()) return;
  const Rect at = Pixels(rect);
  StretchDIBits(dc_, at.X, at.Y, at.W, at.H, 0, 0, bitmap->W, bitmap->H, bitmap->bgra.data(), &bitmap->info,
                DIB_RGB_COLORS, SRCCOPY);
}

void Canvas::Progress(Rect rect, double fraction, Color track, Color bar, Color border) {
  // NaN is caught first because clamp would let it through, and converting it to int is undefined.
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  RoundRect(rect, rect.H / 2, track, border);
  const Rect inner = rect.Inset(3);
  // For an inner area of 94 × 14, a fraction of 0.05 gives 4, later widened to 14, while 0.5 stays
  // 47. A width of 0 draws no bar at all.
  int width = static_cast<int>(inner.W * fraction);
  if (width <= 0) return;
  // Never narrower than a circle, never wider than the track.
  width = std::min(std::max(width, inner.H), inner.W);
  RoundRect(Rect{inner.X, inner.Y, width, inner.H}, inner.H / 2, bar, bar);
}

}  // namespace winui

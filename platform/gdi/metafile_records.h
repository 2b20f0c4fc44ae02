// Inside the metafile player: the record kinds of a Windows 3.x metafile, with their
// names, and the constants their parameters carry (modes, styles, flags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::gdi::metafile {

// A record's function word: the low byte numbers the call, the high byte is the size of
// its fixed parameters in words as the format's writers set it.
enum RecordKind : uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kRealizePalette = 0x0035,
    kSetPalEntries = 0x0037,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDc = 0x0127,
    kInvertRegion = 0x012A,
    kPaintRegion = 0x012B,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kResizePalette = 0x0139,
    kDibCreatePatternBrush = 0x0142,
    kSetLayout = 0x0149,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetTextJustification = 0x020A,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kOffsetClipRgn = 0x0220,
    kFillRegion = 0x0228,
    kSetMapperFlags = 0x0231,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kFloodFill = 0x0419,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kFrameRegion = 0x0429,
    kAnimatePalette = 0x0436,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kExtFloodFill = 0x0548,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kEscape = 0x0626,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kBitBlt = 0x0922,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

// "META_POLYGON"; "META_UNKNOWN" for a kind this player does not know.
const char* record_name(uint16_t function);

// Whether the record makes an object in the table (each takes the lowest free slot).
bool creates_object(uint16_t function);

// The records that carry a DIB; where in a record's words its DIB starts (0: none); and
// whether its colours are RGB values (DIB_RGB_COLORS) or palette indices (DIB_PAL_COLORS).
bool dib_record(uint16_t function);
size_t dib_start(uint16_t function, size_t words);
int dib_colour_use(uint16_t function, std::span<const uint8_t> params);

// Mapping modes.
constexpr int kMmText = 1, kMmLoMetric = 2, kMmHiMetric = 3, kMmLoEnglish = 4, kMmHiEnglish = 5,
              kMmTwips = 6, kMmIsotropic = 7, kMmAnisotropic = 8;
// Background modes, polygon fill modes.
constexpr int kTransparent = 1, kOpaque = 2;
constexpr int kAlternate = 1, kWinding = 2;
// Pen styles.
constexpr int kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsDashDotDot = 4, kPsNull = 5,
              kPsInsideFrame = 6;
// Brush styles.
constexpr int kBsSolid = 0, kBsNull = 1, kBsHatched = 2, kBsPattern = 3, kBsDibPattern = 5;
// Text alignment.
constexpr int kTaUpdateCp = 1, kTaRight = 2, kTaCenter = 6, kTaHorizMask = 6, kTaBottom = 8,
              kTaBaseline = 24, kTaVertMask = 24;
// ExtTextOut options.
constexpr int kEtoOpaque = 2, kEtoClipped = 4;
// Colour use of a DIB.
constexpr int kDibRgbColors = 0, kDibPalColors = 1;
// ROP2 codes.
constexpr int kR2CopyPen = 13;

}  // namespace platform::gdi::metafile

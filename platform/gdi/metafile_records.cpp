/*
 * Classifies metafile records by their function word, answering two separate questions: what a
 * record is called and whether it puts an object in the table. Both answers depend on the argument
 * and constant data alone, so calls may come in any order. Each compares the full 16-bit word,
 * high byte included, and has a fallback for words it does not list, so neither can fail. A new
 * record kind needs a row in the name table, and also a case in the switch if it makes an object.
 */
#include "platform/gdi/metafile_records.h"

namespace platform::gdi::metafile {

namespace {

struct RecordName {
    uint16_t function;
    const char* name;
};

// Rows follow the enum's ascending order for easy comparison, but the lookup does not depend on
// it. Function words must stay unique, since the first match wins.
constexpr RecordName kRecordNames[] = {
    {kEof, "META_EOF"},
    {kSaveDc, "META_SAVEDC"},
    {kRealizePalette, "META_REALIZEPALETTE"},
    {kSetPalEntries, "META_SETPALENTRIES"},
    {kCreatePalette, "META_CREATEPALETTE"},
    {kSetBkMode, "META_SETBKMODE"},
    {kSetMapMode, "META_SETMAPMODE"},
    {kSetRop2, "META_SETROP2"},
    {kSetRelAbs, "META_SETRELABS"},
    {kSetPolyFillMode, "META_SETPOLYFILLMODE"},
    {kSetStretchBltMode, "META_SETSTRETCHBLTMODE"},
    {kSetTextCharExtra, "META_SETTEXTCHAREXTRA"},
    {kRestoreDc, "META_RESTOREDC"},
    {kInvertRegion, "META_INVERTREGION"},
    {kPaintRegion, "META_PAINTREGION"},
    {kSelectClipRegion, "META_SELECTCLIPREGION"},
    {kSelectObject, "META_SELECTOBJECT"},
    {kSetTextAlign, "META_SETTEXTALIGN"},
    {kResizePalette, "META_RESIZEPALETTE"},
    {kDibCreatePatternBrush, "META_DIBCREATEPATTERNBRUSH"},
    {kSetLayout, "META_SETLAYOUT"},
    {kDeleteObject, "META_DELETEOBJECT"},
    {kCreatePatternBrush, "META_CREATEPATTERNBRUSH"},
    {kSetBkColor, "META_SETBKCOLOR"},
    {kSetTextColor, "META_SETTEXTCOLOR"},
    {kSetTextJustification, "META_SETTEXTJUSTIFICATION"},
    {kSetWindowOrg, "META_SETWINDOWORG"},
    {kSetWindowExt, "META_SETWINDOWEXT"},
    {kSetViewportOrg, "META_SETVIEWPORTORG"},
    {kSetViewportExt, "META_SETVIEWPORTEXT"},
    {kOffsetWindowOrg, "META_OFFSETWINDOWORG"},
    {kOffsetViewportOrg, "META_OFFSETVIEWPORTORG"},
    {kLineTo, "META_LINETO"},
    {kMoveTo, "META_MOVETO"},
    {kOffsetClipRgn, "META_OFFSETCLIPRGN"},
    {kFillRegion, "META_FILLREGION"},
    {kSetMapperFlags, "META_SETMAPPERFLAGS"},
    {kSelectPalette, "META_SELECTPALETTE"},
    {kCreatePenIndirect, "META_CREATEPENINDIRECT"},
    {kCreateFontIndirect, "META_CREATEFONTINDIRECT"},
    {kCreateBrushIndirect, "META_CREATEBRUSHINDIRECT"},
    {kPolygon, "META_POLYGON"},
    {kPolyline, "META_POLYLINE"},
    {kScaleWindowExt, "META_SCALEWINDOWEXT"},
    {kScaleViewportExt, "META_SCALEVIEWPORTEXT"},
    {kExcludeClipRect, "META_EXCLUDECLIPRECT"},
    {kIntersectClipRect, "META_INTERSECTCLIPRECT"},
    {kEllipse, "META_ELLIPSE"},
    {kFloodFill, "META_FLOODFILL"},
    {kRectangle, "META_RECTANGLE"},
    {kSetPixel, "META_SETPIXEL"},
    {kFrameRegion, "META_FRAMEREGION"},
    {kAnimatePalette, "META_ANIMATEPALETTE"},
    {kTextOut, "META_TEXTOUT"},
    {kPolyPolygon, "META_POLYPOLYGON"},
    {kExtFloodFill, "META_EXTFLOODFILL"},
    {kRoundRect, "META_ROUNDRECT"},
    {kPatBlt, "META_PATBLT"},
    {kEscape, "META_ESCAPE"},
    {kCreateRegion, "META_CREATEREGION"},
    {kArc, "META_ARC"},
    {kPie, "META_PIE"},
    {kChord, "META_CHORD"},
    {kBitBlt, "META_BITBLT"},
    {kDibBitBlt, "META_DIBBITBLT"},
    {kExtTextOut, "META_EXTTEXTOUT"},
    {kStretchBlt, "META_STRETCHBLT"},
    {kDibStretchBlt, "META_DIBSTRETCHBLT"},
    {kSetDibToDev, "META_SETDIBTODEV"},
    {kStretchDib, "META_STRETCHDIB"},
};

}  // namespace

// Scans the table from the top. 0x0324 gives "META_POLYGON", while 0x0424, with the same low byte,
// matches no row and gives "META_UNKNOWN". The result is a string literal, so it is never null and
// callers must not free it.
const char* record_name(uint16_t function) {
    for (const RecordName& r : kRecordNames) {
        if (r.function == function) {
            return r.name;
        }
    }
    return "META_UNKNOWN";
}

// Object numbers follow from slot order, so a kind left out here would shift later ones. With an
// empty table, a pen, brush and font take slots 0, 1 and 2; were the brush not counted, the font
// would land in 1 and a record selecting 2 would miss it.
bool creates_object(uint16_t function) {
    switch (function) {
        case kCreatePalette:
        case kCreatePatternBrush:
        case kDibCreatePatternBrush:
        case kCreatePenIndirect:
        case kCreateFontIndirect:
        case kCreateBrushIndirect:
        case kCreateRegion:
            return true;
        default:
            return false;
    }
}

}  // namespace platform::gdi::metafile

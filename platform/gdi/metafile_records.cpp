#include "platform/gdi/metafile_records.h"

namespace platform::gdi::metafile {

const char* record_name(uint16_t function) {
    switch (function) {
        case kEof:
            return "META_EOF";
        case kSaveDc:
            return "META_SAVEDC";
        case kRealizePalette:
            return "META_REALIZEPALETTE";
        case kSetPalEntries:
            return "META_SETPALENTRIES";
        case kCreatePalette:
            return "META_CREATEPALETTE";
        case kSetBkMode:
            return "META_SETBKMODE";
        case kSetMapMode:
            return "META_SETMAPMODE";
        case kSetRop2:
            return "META_SETROP2";
        case kSetRelAbs:
            return "META_SETRELABS";
        case kSetPolyFillMode:
            return "META_SETPOLYFILLMODE";
        case kSetStretchBltMode:
            return "META_SETSTRETCHBLTMODE";
        case kSetTextCharExtra:
            return "META_SETTEXTCHAREXTRA";
        case kRestoreDc:
            return "META_RESTOREDC";
        case kInvertRegion:
            return "META_INVERTREGION";
        case kPaintRegion:
            return "META_PAINTREGION";
        case kSelectClipRegion:
            return "META_SELECTCLIPREGION";
        case kSelectObject:
            return "META_SELECTOBJECT";
        case kSetTextAlign:
            return "META_SETTEXTALIGN";
        case kResizePalette:
            return "META_RESIZEPALETTE";
        case kDibCreatePatternBrush:
            return "META_DIBCREATEPATTERNBRUSH";
        case kSetLayout:
            return "META_SETLAYOUT";
        case kDeleteObject:
            return "META_DELETEOBJECT";
        case kCreatePatternBrush:
            return "META_CREATEPATTERNBRUSH";
        case kSetBkColor:
            return "META_SETBKCOLOR";
        case kSetTextColor:
            return "META_SETTEXTCOLOR";
        case kSetTextJustification:
            return "META_SETTEXTJUSTIFICATION";
        case kSetWindowOrg:
            return "META_SETWINDOWORG";
        case kSetWindowExt:
            return "META_SETWINDOWEXT";
        case kSetViewportOrg:
            return "META_SETVIEWPORTORG";
        case kSetViewportExt:
            return "META_SETVIEWPORTEXT";
        case kOffsetWindowOrg:
            return "META_OFFSETWINDOWORG";
        case kOffsetViewportOrg:
            return "META_OFFSETVIEWPORTORG";
        case kLineTo:
            return "META_LINETO";
        case kMoveTo:
            return "META_MOVETO";
        case kOffsetClipRgn:
            return "META_OFFSETCLIPRGN";
        case kFillRegion:
            return "META_FILLREGION";
        case kSetMapperFlags:
            return "META_SETMAPPERFLAGS";
        case kSelectPalette:
            return "META_SELECTPALETTE";
        case kCreatePenIndirect:
            return "META_CREATEPENINDIRECT";
        case kCreateFontIndirect:
            return "META_CREATEFONTINDIRECT";
        case kCreateBrushIndirect:
            return "META_CREATEBRUSHINDIRECT";
        case kPolygon:
            return "META_POLYGON";
        case kPolyline:
            return "META_POLYLINE";
        case kScaleWindowExt:
            return "META_SCALEWINDOWEXT";
        case kScaleViewportExt:
            return "META_SCALEVIEWPORTEXT";
        case kExcludeClipRect:
            return "META_EXCLUDECLIPRECT";
        case kIntersectClipRect:
            return "META_INTERSECTCLIPRECT";
        case kEllipse:
            return "META_ELLIPSE";
        case kFloodFill:
            return "META_FLOODFILL";
        case kRectangle:
            return "META_RECTANGLE";
        case kSetPixel:
            return "META_SETPIXEL";
        case kFrameRegion:
            return "META_FRAMEREGION";
        case kAnimatePalette:
            return "META_ANIMATEPALETTE";
        case kTextOut:
            return "META_TEXTOUT";
        case kPolyPolygon:
            return "META_POLYPOLYGON";
        case kExtFloodFill:
            return "META_EXTFLOODFILL";
        case kRoundRect:
            return "META_ROUNDRECT";
        case kPatBlt:
            return "META_PATBLT";
        case kEscape:
            return "META_ESCAPE";
        case kCreateRegion:
            return "META_CREATEREGION";
        case kArc:
            return "META_ARC";
        case kPie:
            return "META_PIE";
        case kChord:
            return "META_CHORD";
        case kBitBlt:
            return "META_BITBLT";
        case kDibBitBlt:
            return "META_DIBBITBLT";
        case kExtTextOut:
            return "META_EXTTEXTOUT";
        case kStretchBlt:
            return "META_STRETCHBLT";
        case kDibStretchBlt:
            return "META_DIBSTRETCHBLT";
        case kSetDibToDev:
            return "META_SETDIBTODEV";
        case kStretchDib:
            return "META_STRETCHDIB";
        default:
            return "META_UNKNOWN";
    }
}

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

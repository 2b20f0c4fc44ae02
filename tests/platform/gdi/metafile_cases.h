// The table of metafiles the player's tests draw: one or more for each kind of record,
// each clip and each mapping mode, made with the tests' writer. The picture tests compare
// them with reviewed pictures, the SVG tests read their SVG back, and the libwmf check
// draws them with a renderer of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/platform/gdi/metafile_writer.h"

namespace mftest {

// Which of libwmf's renderers our picture is held to: its GD one (wmf2gd), its SVG one
// (wmf2svg, drawn by ImageMagick) where the GD one is at fault, or neither where both are
// (docs/metafiles.md shows the record at fault for each).
enum class Libwmf { kGd, kSvg, kNeither };

struct Case {
    const char* name;
    int width, height, supersample;
    std::function<Writer()> make;
    // What its SVG must hold at least: paths, text elements, images.
    int svg_paths, svg_texts, svg_images;
    Libwmf libwmf;
    const char* libwmf_fault;  // what libwmf gets wrong, when it is not held by kGd
};

constexpr uint32_t kRed = rgb(255, 0, 0), kGreen = rgb(0, 128, 0), kBlue = rgb(0, 0, 255),
                   kNavy = rgb(0, 0, 128), kYellow = rgb(255, 255, 0), kBlack = rgb(0, 0, 0),
                   kWhite = rgb(255, 255, 255), kGrey = rgb(128, 128, 128);

// A picture of 1000 x 750 units in the placeable header and the window.
inline Writer framed() {
    Writer w;
    w.placeable(0, 0, 1000, 750, 1000).window_org(0, 0).window_ext(1000, 750);
    return w;
}

inline std::vector<uint8_t> checker_dib() {
    std::vector<uint32_t> px(8 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            px[size_t(y) * 8 + x] = ((x / 2 + y / 2) % 2) ? kYellow : kNavy;
        }
    }
    return Writer::dib24(8, 8, px);
}

inline std::vector<uint8_t> gradient_dib() {
    std::vector<uint32_t> px(16 * 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            px[size_t(y) * 16 + x] = rgb(x * 16, y * 20, 200 - x * 10);
        }
    }
    return Writer::dib24(16, 12, px);
}

inline std::vector<Case> cases() {
    return {
        {"rectangles", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kRed).select(0).pen(0, 0, kBlack).select(1);
             w.rectangle(50, 50, 450, 350);
             w.pen(0, 40, kNavy).select(2).brush(0, kYellow).select(3);
             w.rectangle(550, 50, 950, 350);
             w.pen(6, 40, kGreen).select(4).rectangle(50, 400, 450, 700);  // inside frame
             w.pen(5, 0, kBlack).select(5).brush(0, kBlue).select(6);      // no pen
             w.rectangle(550, 400, 950, 700);
             return w;
         },
         4, 0, 0, Libwmf::kGd, nullptr},
        {"round_rect_ellipse", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kGreen).select(0).pen(0, 20, kBlack).select(1);
             w.round_rect(50, 50, 450, 350, 200, 150).ellipse(550, 50, 950, 350);
             w.brush(1, 0).select(2).ellipse(100, 400, 900, 700);  // hollow
             return w;
         },
         3, 0, 0, Libwmf::kSvg,
         "wmf2gd leaves filled ellipses hollow and draws rounded rectangles square"},
        {"arc_pie_chord", 120, 90, 1,
         [] {
             Writer w = framed();
             w.pen(0, 20, kNavy).select(0).brush(0, kYellow).select(1);
             w.arc_kind(0x0817, 30, 50, 330, 350, 330, 200, 180, 50);     // arc, upper right
             w.arc_kind(0x081A, 350, 50, 650, 350, 650, 200, 350, 200);   // pie, upper half
             w.arc_kind(0x0830, 670, 50, 970, 350, 820, 50, 820, 350);    // chord, left half
             w.arc_kind(0x081A, 100, 400, 900, 700, 900, 550, 900, 550);  // full pie
             return w;
         },
         4, 0, 0, Libwmf::kGd, nullptr},
        {"polygons_fill_modes", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kBlue).select(0).pen(0, 0, kBlack).select(1);
             // A five-pointed star: its middle is empty with alternate filling ...
             w.polygon({{250, 50}, {380, 400}, {50, 180}, {450, 180}, {120, 400}});
             // ... and full with winding filling.
             w.fill_mode(2).polygon({{750, 50}, {880, 400}, {550, 180}, {950, 180}, {620, 400}});
             w.fill_mode(1).brush(0, kRed).select(2);
             w.poly_polygon({{{100, 450}, {450, 450}, {450, 720}, {100, 720}},
                             {{200, 520}, {350, 520}, {350, 650}, {200, 650}}});
             return w;
         },
         3, 0, 0, Libwmf::kGd, nullptr},
        {"lines_and_pens", 120, 90, 1,
         [] {
             Writer w = framed();
             int y = 60;
             for (int style = 0; style <= 4; ++style, y += 80) {
                 w.pen(style, 0, kBlack).select(style).move_to(50, y).line_to(950, y);
             }
             w.pen(0, 30, kRed).select(5);
             w.polyline({{50, 480}, {300, 700}, {550, 480}, {800, 700}, {950, 480}});
             return w;
         },
         6, 0, 0, Libwmf::kGd, nullptr},
        {"hatched_brushes", 120, 90, 1,
         [] {
             Writer w = framed();
             w.pen(0, 0, kBlack).select(0).bk_colour(kYellow);
             for (int h = 0; h < 6; ++h) {
                 w.brush(2, kNavy, h).select(1);
                 if (h == 3) {
                     w.bk_mode(1);  // the rest transparent: the hatch gaps show the page
                 }
                 const int x = 30 + (h % 3) * 320, y = 30 + (h / 3) * 360;
                 w.rectangle(x, y, x + 300, y + 330);
                 w.select(0).remove(1);  // the slot is free for the next brush
             }
             return w;
         },
         12, 0, 0, Libwmf::kNeither, "both fill the gaps of hatches in transparent mode"},
        {"pattern_brush", 120, 90, 1,
         [] {
             Writer w = framed();
             w.dib_pattern_brush(checker_dib()).select(0).pen(0, 0, kBlack).select(1);
             w.ellipse(50, 50, 950, 700);
             return w;
         },
         2, 0, 0, Libwmf::kNeither,
         "wmf2gd does not fill with a DIB pattern brush, wmf2svg fills it black"},
        {"text", 160, 120, 1,
         [] {
             Writer w = framed();
             w.font(-120, "Arial").select(0).text_colour(kNavy).bk_mode(1);
             w.text_out(40, 30, "Left");
             w.text_align(6).text_out(500, 200, "Centre");                        // TA_CENTER, top
             w.text_align(2 | 24).text_colour(kRed).text_out(960, 450, "Right");  // baseline
             w.text_align(0).bk_mode(2).bk_colour(kYellow).text_out(40, 500, "Opaque");
             return w;
         },
         0, 4, 0, Libwmf::kNeither, "both draw text in fonts of their own, of other widths"},
        {"ext_text_out", 160, 120, 1,
         [] {
             Writer w = framed();
             w.font(-150, "Times New Roman", 0, 700, false, true).select(0).bk_mode(1);
             w.bk_colour(rgb(192, 192, 192));
             // Opaque rectangle, text clipped to it, characters spaced by the array.
             w.ext_text_out(60, 80, 2 | 4, {40, 60, 600, 300}, "Clipped text",
                            {90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90});
             w.font(-100, "Arial", 450).select(1).text_colour(kGreen);  // 45 degrees
             w.ext_text_out(300, 700, 0, {}, "Turned");
             return w;
         },
         1, 2, 0, Libwmf::kNeither, "both ignore ETO_OPAQUE and ETO_CLIPPED"},
        {"pixels_and_patblt", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kGreen).select(0);
             w.pat_blt(50, 50, 400, 300, 0x00F00021);    // PATCOPY
             w.pat_blt(600, 450, 300, 250, 0x00000042);  // BLACKNESS
             for (int i = 0; i < 40; ++i) {
                 w.set_pixel(100 + i * 20, 600 + (i % 5) * 20, kRed);
             }
             return w;
         },
         0, 0, 0, Libwmf::kGd, nullptr},
        {"dstinvert", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kGreen).select(0).pen(5, 0, 0).select(1).rectangle(50, 50, 450, 350);
             w.pat_blt(250, 200, 400, 300, 0x00550009);  // DSTINVERT: green to pink, white to black
             return w;
         },
         1, 0, 0, Libwmf::kNeither, "wmf2gd copies the brush for DSTINVERT, wmf2svg draws nothing"},
        {"bitmaps", 120, 90, 1,
         [] {
             Writer w = framed();
             w.stretch_dib(50, 50, 400, 300, 0, 0, 16, 12, gradient_dib());
             w.dib_stretch_blt(550, 50, 400, 300, 0, 0, 8, 8, checker_dib());
             w.dib_bit_blt(100, 450, 8, 8, 0, 0, checker_dib());
             const std::vector<uint8_t> rows = {0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x7E, 0x3C, 0x18};
             w.stretch_dib(550, 400, 400, 300, 0, 0, 8, 8, Writer::dib1(8, 8, kWhite, kRed, rows));
             return w;
         },
         0, 0, 4, Libwmf::kGd, nullptr},
        {"palette", 120, 90, 1,
         [] {
             Writer w = framed();
             w.palette({kRed, kGreen, kBlue, kYellow}).select_palette(0);
             for (int i = 0; i < 4; ++i) {
                 // PALETTEINDEX(i): the colour's high byte 1.
                 w.brush(0, 0x01000000u | i)
                     .select(1 + i)
                     .rectangle(50 + i * 230, 50, 250 + i * 230, 700);
             }
             return w;
         },
         4, 0, 0, Libwmf::kNeither, "both draw palette-relative colours black"},
        {"rop2", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kBlue).select(0).pen(5, 0, 0).select(1);
             w.rectangle(50, 50, 600, 500);
             w.rop2(7).brush(0, kYellow).select(2);  // R2_XORPEN
             w.rectangle(300, 250, 950, 700);
             w.rop2(6).rectangle(400, 100, 500, 650);  // R2_NOT
             return w;
         },
         1, 0, 0, Libwmf::kNeither, "both ignore SetROP2"},
        {"save_restore", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kRed).select(0).pen(0, 0, kBlack).select(1);
             w.save().brush(0, kGreen).select(2).intersect_clip(0, 0, 500, 750);
             w.polygon({{500, 50}, {950, 375}, {500, 700}, {50, 375}});
             w.restore();  // red brush, no clip
             w.rectangle(400, 300, 600, 450);
             return w;
         },
         4, 0, 0, Libwmf::kGd, nullptr},
        {"clip_rects", 120, 90, 1,
         [] {
             Writer w = framed();
             w.brush(0, kNavy).select(0).pen(5, 0, 0).select(1);
             w.intersect_clip(100, 100, 900, 650).exclude_clip(300, 250, 700, 500);
             w.rectangle(0, 0, 1000, 750);
             w.brush(0, kYellow)
                 .select(2)
                 .polygon({{500, 150}, {800, 375}, {500, 600}, {200, 375}});
             return w;
         },
         2, 0, 0, Libwmf::kGd, nullptr},
        {"map_anisotropic_flipped", 120, 90, 1,
         [] {
             // A window whose y runs up: (0, 0) is the bottom-left corner.
             Writer w;
             w.placeable(0, 0, 400, 300, 400).map_mode(8);
             w.window_org(0, 300).window_ext(400, -300);
             w.brush(0, kRed).select(0).pen(0, 0, kBlack).select(1);
             w.polygon({{20, 20}, {380, 20}, {20, 200}});  // low on the page
             w.brush(0, kBlue).select(2).rectangle(250, 280, 380, 180);
             return w;
         },
         3, 0, 0, Libwmf::kGd, nullptr},
        {"map_isotropic", 120, 90, 1,
         [] {
             // Isotropic: the unit square stays square, the picture is not stretched.
             Writer w;
             w.placeable(0, 0, 1000, 750, 1000).map_mode(7);
             w.window_org(0, 0).window_ext(100, 100).viewport_ext(1000, 750);
             w.brush(0, kGreen).select(0).pen(0, 0, kBlack).select(1).ellipse(0, 0, 100, 100);
             return w;
         },
         2, 0, 0, Libwmf::kNeither, "both stretch MM_ISOTROPIC as MM_ANISOTROPIC"},
        {"map_loenglish", 120, 90, 1,
         [] {
             // A fixed mode: hundredths of an inch, y up from the window's origin.
             Writer w;
             w.placeable(0, 0, 1000, 750, 1000).map_mode(4).window_org(0, 0);
             w.brush(0, kYellow).select(0).pen(0, 0, kBlack).select(1);
             w.rectangle(10, -10, 90, -65);  // an inch down from the top is -100
             w.ellipse(50, -20, 95, -70);
             return w;
         },
         3, 0, 0, Libwmf::kNeither, "both leave a rectangle given bottom-up hollow"},
        {"map_text_plain", 120, 90, 1,
         [] {
             // No placeable header and no window: the drawing's own extent is the frame.
             Writer w;
             w.brush(0, kBlue).select(0).pen(0, 0, kBlack).select(1);
             w.rectangle(10, 10, 110, 60).ellipse(60, 40, 150, 110);
             return w;
         },
         3, 0, 0, Libwmf::kSvg, "wmf2gd leaves filled ellipses hollow"},
        {"window_without_placeable", 120, 90, 1,
         [] {
             // No placeable header: the window the records set up is the frame.
             Writer w;
             w.map_mode(8).window_org(-500, -375).window_ext(1000, 750);
             w.brush(0, kRed).select(0).pen(0, 10, kNavy).select(1);
             w.polygon({{0, -300}, {400, 0}, {0, 300}, {-400, 0}});
             w.move_to(-500, 0).line_to(500, 0);
             return w;
         },
         3, 0, 0, Libwmf::kNeither,
         "with no placeable header, both stretch the window to proportions of their own"},
        {"viewport_and_offsets", 120, 90, 1,
         [] {
             Writer w = framed();
             w.map_mode(8).brush(0, kGreen).select(0).pen(0, 0, kBlack).select(1);
             w.rectangle(0, 0, 200, 200);
             w.rec(0x020F, {-300, -400});  // OffsetWindowOrg(-400, -300)
             w.rectangle(0, 0, 200, 200);
             w.rec(0x0410, {1, 2, 1, 2});  // ScaleWindowExt(2/1, 2/1): half size
             w.brush(0, kRed).select(2).rectangle(0, 0, 200, 200);
             return w;
         },
         3, 0, 0, Libwmf::kNeither,
         "after OffsetWindowOrg and ScaleWindowExt both stretch the picture unevenly"},
        {"thumbnail_4x4", 96, 72, 4,
         [] {
             Writer w = framed();
             w.brush(0, kYellow).select(0).pen(0, 15, kNavy).select(1);
             w.ellipse(50, 50, 950, 700);
             w.brush(0, kRed).select(2).polygon({{500, 120}, {850, 620}, {150, 620}});
             w.move_to(0, 750).line_to(1000, 0);
             return w;
         },
         3, 0, 0, Libwmf::kSvg, "wmf2gd leaves filled ellipses hollow"},
    };
}

}  // namespace mftest

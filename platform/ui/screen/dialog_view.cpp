/*
 * Paints dialogs into a frame buffer from plain view structs, by three routes: a dialog template
 * with its current texts, the live controls of a running dialog, and a progress box. The first two
 * walk their items and send each to shared painters for static text, edit fields and buttons,
 * while the progress box is laid out first and then drawn with the same static and button
 * painters. No state is kept between calls, so a view has to carry focus, caret, selection and
 * pressed button itself. Geometry comes from separate layout functions, so that measuring, hit
 * testing and painting work from the same numbers.
 */
#include "platform/ui/screen/dialog_view.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/font.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"

namespace platform::ui::screen {

namespace {

using namespace gdi::colour;

// Predefined window class atoms, which a dialog template can hold in place of a class name.
// paint_dialog draws nothing for an item with a different atom.
constexpr WORD kButtonAtom = 0x80, kEditAtom = 0x81, kStaticAtom = 0x82;
constexpr DWORD kButtonTypeMask = 0x0F, kDefPushButton = 0x01;
// The type is in the low five bits of the style. Flags such as kNoPrefix lie above them, so the
// two can be joined with a bitwise or.
constexpr DWORD kStaticTypeMask = 0x1F;
// A type not listed here, such as 3, is drawn by paint_static as text from the left edge, but
// clipped to the control, because only kLeft widens the clip.
enum StaticType : DWORD {
    kLeft = 0,
    kCenter = 1,
    kRight = 2,
    kBlackRect = 4,
    kGrayRect = 5,
    kWhiteRect = 6,
    kBlackFrame = 7,
    kGrayFrame = 8,
    kWhiteFrame = 9,
};
constexpr DWORD kNoPrefix = 0x80;
// Side margin of the text in an edit field. paint_edit and edit_position_at both inset by this
// plus one pixel, and must stay alike or clicks would land on the wrong character.
constexpr int kEditMargin = 2;
constexpr gdi::Colour kHighlight = kNavy;

// The rectangle and frame types are finished inside the switch and ignore the text; every other
// type falls through to the text drawing below.
void paint_static(gdi::FrameBuffer& fb, const Rect& r, const std::string& text, DWORD style) {
    const DWORD type = style & kStaticTypeMask;
    switch (type) {
        case kBlackRect:
            fb.fill(r, kBlack);
            return;
        case kGrayRect:
            fb.fill(r, kDarkGrey);
            return;
        case kWhiteRect:
            fb.fill(r, kWhite);
            return;
        case kBlackFrame:
            fb.frame(r, kBlack);
            return;
        case kGrayFrame:
            fb.frame(r, kDarkGrey);
            return;
        case kWhiteFrame:
            fb.frame(r, kWhite);
            return;
        default:
            break;
    }
    // A text control paints its whole rectangle first: a label laid across a frame's
    // edge blanks the edge behind it, which makes the frame a titled box.
    fb.fill(r, kWhite);
    // The width is measured with the same prefix rule that draw_text is given, otherwise centred
    // and right-aligned labels containing an ampersand would be misplaced.
    const bool prefix = (style & kNoPrefix) == 0;
    int x = r.left;
    const int w = prefix ? gdi::font::prefix_text_width(text) : gdi::font::text_width(text);
    if (type == kCenter) {
        // A 40-pixel text in a 100-pixel control starts 30 pixels in. A 140-pixel text starts 20
        // pixels left of the control and loses both ends to the clip.
        x += (r.width() - w) / 2;
    } else if (type == kRight) {
        x = r.right - w;
    }
    // A left-aligned label wider than its control (the system font's letters are narrower
    // than ours) runs on past it, its white behind it, so that a group box's title keeps
    // its blank before the line it breaks.
    Rect shown = r;
    if (type == kLeft) {
        // For a control from 10 to 50 with a 60-pixel text, the right edge moves to 70, both for
        // the white behind it and for the clip. A shorter text leaves the control's own edge.
        shown.right = std::max(r.right, x + w);
        fb.fill(shown, kWhite);
    }
    gdi::font::draw_text(fb, x, r.top, text, kBlack, prefix, &shown);
}

// Scrolled sideways just far enough that the caret shows.
int edit_scroll(const Rect& inner, const std::string& text, size_t caret) {
    const int caret_x =
        gdi::font::text_width(std::string_view(text).substr(0, std::min(caret, text.size())));
    // With an inner width of 50 and the caret at 70, the result is 21, which puts the caret at
    // offset 49, the last column inside. A caret at 30 needs no scroll.
    return std::max(0, caret_x - (inner.width() - 1));
}

// Draws the field, its text, and either the selection or the caret. Both show only while the field
// is focused.
void paint_edit(gdi::FrameBuffer& fb, const Rect& r, const std::string& text, DWORD style,
                bool focused, size_t caret, size_t from, size_t to) {
    fb.fill(r, kWhite);
    if (style & WS_BORDER) {
        fb.frame(r, kBlack);
    }
    const Rect inner = r.inset(kEditMargin + 1, 1);
    caret = std::min(caret, text.size());
    // The end is clamped first and the start then against it, so that from <= to <= the text's
    // size holds below. A reversed range such as 5 to 2 collapses to an empty one at 2.
    to = std::min(to, text.size());
    from = std::min(from, to);
    const int caret_x = gdi::font::text_width(std::string_view(text).substr(0, caret));
    const int scroll = edit_scroll(inner, text, caret);
    const int ty = r.top + (r.height() - gdi::font::kHeight) / 2;
    int x = inner.left - scroll;
    // Characters are drawn singly so that each can take its own colour. The caret is measured over
    // the whole preceding text instead, so the two agree only while a string's width is the sum of
    // its characters' widths.
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string one(1, text[i]);
        const int w = gdi::font::text_width(one);
        const bool selected = focused && i >= from && i < to;
        if (selected) {
            // The highlight is cut to the inner area by hand, since a scrolled text can begin or
            // end outside it.
            const Rect sel{std::max(x, inner.left), std::max(ty, inner.top),
                           std::min(x + w, inner.right),
                           std::min(ty + gdi::font::kHeight, inner.bottom)};
            fb.fill(sel, kHighlight);
        }
        gdi::font::draw_text(fb, x, ty, one, selected ? kWhite : kBlack, false, &inner);
        x += w;
    }
    // A non-empty selection takes the place of the caret.
    if (focused && from == to) {
        // No sideways clipping is needed here, because edit_scroll has already brought the caret
        // inside the inner area.
        const int cx = inner.left - scroll + caret_x;
        fb.vline(cx, std::max(ty, inner.top), std::min(ty + gdi::font::kHeight, inner.bottom),
                 kBlack);
    }
}

bool is_button(const DialogControl& c) {
    return c.kind == DialogControl::Kind::push_button ||
           c.kind == DialogControl::Kind::default_button;
}

Rect rect_of(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

ControlsView controls_view(const DialogInput& dialog) {
    ControlsView v;
    v.controls = dialog.controls();
    v.focus = dialog.focus();
    // The negative test has to come before the cast, which would turn -1 into a huge index. When
    // the focus is on anything but an edit field, edit stays -1.
    if (v.focus >= 0 && static_cast<size_t>(v.focus) < v.controls.size() &&
        v.controls[v.focus].kind == DialogControl::Kind::edit) {
        v.edit = v.focus;
        v.edit_text = v.controls[v.focus].text;
        // With an empty text both ends of the selection are 0, so paint_edit shows a caret instead
        // of a highlight.
        v.caret = v.selection_to = v.edit_text.size();
        v.selection_from = 0;
    }
    return v;
}

void paint_controls(gdi::FrameBuffer& fb, const ControlsView& v) {
    const int n = static_cast<int>(v.controls.size());
    // Decided before the loop because it affects all buttons: once any button has the focus, the
    // template's default one loses its heavy border.
    const bool button_focused = v.focus >= 0 && v.focus < n && is_button(v.controls[v.focus]);
    // Frames first: the labels laid across their edges are painted over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            const DialogControl& c = v.controls[i];
            // Pass 0 takes only the frames and pass 1 only the rest, so each visible control is
            // handled exactly once, in tab order within its pass.
            if (!(c.style & WS_VISIBLE) || (c.kind == DialogControl::Kind::frame) != (pass == 0)) {
                continue;
            }
            const Rect r = rect_of(c.rect);
            const bool focused = v.focus == i;
            switch (c.kind) {
                case DialogControl::Kind::push_button:
                case DialogControl::Kind::default_button: {
                    // The focused push button is the default one while it has the focus.
                    const bool is_default =
                        button_focused ? focused : c.kind == DialogControl::Kind::default_button;
                    // A button held down with the mouse is drawn with the default border and the
                    // focus mark too, even when the focus is elsewhere.
                    paint_button(fb, r, c.text, is_default || v.pressed == i,
                                 focused || v.pressed == i, v.pressed == i);
                    break;
                }
                case DialogControl::Kind::edit:
                    // The field being typed in takes its text from the view, which may be ahead of
                    // the control's own text.
                    if (i == v.edit) {
                        paint_edit(fb, r, v.edit_text, c.style, focused, v.caret, v.selection_from,
                                   v.selection_to);
                    } else {
                        paint_edit(fb, r, c.text, c.style, false, 0, 0, 0);
                    }
                    break;
                // Both kinds share one painter, which tells text from frames by the style bits and
                // not by the kind.
                case DialogControl::Kind::text:
                case DialogControl::Kind::frame:
                    paint_static(fb, r, c.text, c.style);
                    break;
                case DialogControl::Kind::gauge:  // only modeless dialogs have one
                case DialogControl::Kind::other:
                    break;
            }
        }
    }
}

// Walks the characters from the same scrolled start as paint_edit. Empty text gives 0, and an x
// beyond the last character gives the text's length.
size_t edit_position_at(const Rect& field, const std::string& text, size_t caret, int x) {
    const Rect inner = field.inset(kEditMargin + 1, 1);
    int left = inner.left - edit_scroll(inner, text, caret);
    for (size_t i = 0; i < text.size(); ++i) {
        const int w = gdi::font::text_width(std::string_view(text).substr(i, 1));
        // The midpoint of a character decides the side. For one 7 pixels wide starting at 20, x up
        // to 23 gives the place before it and 24 or more a place after it.
        if (x < left + (w + 1) / 2) {
            return i;
        }
        left += w;
    }
    return text.size();
}

SystemMenu layout_system_menu(const Rect& box) {
    SystemMenu m;
    constexpr int kWidth = 136, kItem = 18;
    // The menu starts one pixel below the box and is 40 high: two items of 18 and a margin of 2
    // above and below. For a box with left 100 and bottom 70, it spans 100 to 236 across and 71 to
    // 111 down.
    m.rect = {box.left, box.bottom + 1, box.left + kWidth, box.bottom + 1 + 2 * kItem + 4};
    m.move = {m.rect.left + 2, m.rect.top + 2, m.rect.right - 2, m.rect.top + 2 + kItem};
    m.close = {m.move.left, m.move.bottom, m.move.right, m.move.bottom + kItem};
    m.box = box;
    return m;
}

void paint_system_menu(gdi::FrameBuffer& fb, const SystemMenu& m, int highlighted) {
    // The box the menu drops from is held down while the menu is open: dark, its bar
    // pressed in by a pixel and without its shadow.
    if (!m.box.empty()) {
        // This repaints the box over the window's chrome, so the window has to be painted before
        // its open menu.
        fb.fill(m.box, kDarkGrey);
        constexpr int kBar = 9;
        const int bl = m.box.left + (m.box.width() - kBar) / 2 + 1;
        const Rect bar{bl, m.box.top + 8, bl + kBar, m.box.top + 11};
        fb.fill(bar, kWhite);
        fb.frame(bar, kBlack);
    }
    fb.fill(m.rect, kWhite);
    fb.frame(m.rect, kBlack);
    // A shadow at the right and bottom, as a dropped menu casts it.
    fb.fill({m.rect.right, m.rect.top + 2, m.rect.right + 2, m.rect.bottom + 2}, kBlack);
    // Both strips start 2 pixels in from the menu's corner, which offsets the shadow down and to
    // the right; they overlap at the bottom right.
    fb.fill({m.rect.left + 2, m.rect.bottom, m.rect.right + 2, m.rect.bottom + 2}, kBlack);
    // Draws one row, with the label at the left and the optional key name set against the right
    // edge. A highlighted row is white on the highlight colour whether or not it is enabled.
    auto item = [&](const Rect& r, const char* label, const char* key, bool enabled, bool hot) {
        if (hot) {
            fb.fill(r, kHighlight);
        }
        const gdi::Colour ink = hot ? kWhite : enabled ? kBlack : kDarkGrey;
        const int ty = r.top + (r.height() - gdi::font::kHeight) / 2;
        gdi::font::draw_text(fb, r.left + 14, ty, label, ink, true, &r);
        if (key) {
            gdi::font::draw_text(fb, r.right - 8 - gdi::font::text_width(key), ty, key, ink, false,
                                 &r);
        }
    };
    item(m.move, "&Move", nullptr, false, false);
    item(m.close, "&Close", "Alt+F4", true, highlighted == 1);
}

// Measures the frame and caption by laying out a trial window of 1000 by 1000 and seeing what its
// client area loses. If that is 6 across and 26 down, a template of 100 by 50 units gives 206 by
// 126 pixels. This relies on the loss not depending on the window's size.
Rect dialog_window_size(const resources::DialogTemplate& tmpl) {
    const WindowParts p = window_parts({0, 0, 1000, 1000}, tmpl.style);
    const int extra_w = 1000 - p.client.width(), extra_h = 1000 - p.client.height();
    return {0, 0, dlu_x(tmpl.cx) + extra_w, dlu_y(tmpl.cy) + extra_h};
}

Rect dialog_client(const DialogView& d) {
    return window_parts(d.window, d.tmpl.style).client;
}

// Throws std::out_of_range when item is not an index into the template. With the client area at 3,
// 23, an item at 10, 5 sized 40 by 14 units covers 23 to 103 across and 33 to 61 down.
Rect dialog_item_rect(const DialogView& d, size_t item) {
    const Rect c = dialog_client(d);
    const resources::DialogItem& it = d.tmpl.items.at(item);
    const int left = c.left + dlu_x(it.x), top = c.top + dlu_y(it.y);
    return {left, top, left + dlu_x(it.cx), top + dlu_y(it.cy)};
}

// Items are painted in template order over the cleared client area, so a later item covers an
// earlier one where they overlap.
void paint_dialog(gdi::FrameBuffer& fb, const DialogView& d, bool active) {
    const WindowParts p = window_parts(d.window, d.tmpl.style);
    paint_chrome(fb, p, d.tmpl.style, d.caption, active);
    fb.fill(p.client, kWhite);
    // The focused push button is the default one while it has the focus; otherwise the
    // template's default push button shows the heavy border.
    const bool button_focused = d.focus >= 0 &&
                                static_cast<size_t>(d.focus) < d.tmpl.items.size() &&
                                d.tmpl.items[d.focus].class_atom == kButtonAtom;
    for (size_t i = 0; i < d.tmpl.items.size(); ++i) {
        const resources::DialogItem& it = d.tmpl.items[i];
        if (!(it.style & WS_VISIBLE)) {
            continue;
        }
        const Rect r = dialog_item_rect(d, i);
        // The list of current texts may be shorter than the template; items beyond its end show
        // the template's own text.
        const std::string& text = i < d.texts.size() ? d.texts[i] : it.text;
        const bool focused = d.focus == static_cast<int>(i);
        if (it.class_atom == kButtonAtom) {
            const bool is_default =
                button_focused ? focused : (it.style & kButtonTypeMask) == kDefPushButton;
            paint_button(fb, r, text, is_default, focused, false);
        } else if (it.class_atom == kEditAtom) {
            paint_edit(fb, r, text, it.style, focused, d.caret, d.selection_from, d.selection_to);
        } else if (it.class_atom == kStaticAtom) {
            paint_static(fb, r, text, it.style);
        }
    }
}

GaugeView gauge_view(const DialogInput& dialog) {
    GaugeView g;
    g.caption = dialog.caption();
    // The struct's default offers Cancel, so it is cleared here and set again only if the dialog
    // has a button.
    g.cancel = false;
    // Counts the text controls to give each its line. Any after the third overwrite the pace line.
    int texts = 0;
    for (const DialogControl& c : dialog.controls()) {
        switch (c.kind) {
            case DialogControl::Kind::text:
                (texts == 0 ? g.text : texts == 1 ? g.detail : g.pace) = c.text;
                g.has_pace = g.has_pace || texts == 2;
                ++texts;
                break;
            case DialogControl::Kind::gauge:
                // Copied as it is; paint_gauge does the cutting to 0 to 100.
                g.percent = c.percent;
                break;
            case DialogControl::Kind::push_button:
            case DialogControl::Kind::default_button:
                g.cancel = true;
                break;
            default:
                break;
        }
    }
    return g;
}

GaugeLayout layout_gauge(const GaugeView& g, const Rect& area) {
    GaugeLayout l;
    constexpr int kClientW = 360, kBar = 24;
    const int detail_h = g.detail.empty() ? 0 : gdi::font::kHeight;
    // A pace line that exists but is empty still takes its height, whereas an empty detail line
    // takes none.
    const int pace_h = g.has_pace || !g.pace.empty() ? gdi::font::kHeight : 0;
    // These terms repeat the gaps and heights used for the rectangles below, so a change to one
    // needs the other. Without detail, pace and Cancel the sum is 12 + 16 + 8 + 24 + 12 = 72.
    const int client_h =
        12 + 16 + detail_h + pace_h + 8 + kBar + (g.cancel ? 12 + kBoxButtonHeight : 0) + 12;
    const int w = kClientW + 2 * kFrame, h = client_h + 2 * kFrame + kCaption;
    const int left = area.left + (area.width() - w) / 2, top = area.top + (area.height() - h) / 2;
    l.window = {left, top, left + w, top + h};
    // The style must match the one paint_gauge draws the chrome with, or the contents would not
    // fit the painted frame.
    l.client = window_parts(l.window, WS_POPUP | WS_CAPTION | DS_MODALFRAME).client;
    const Rect& c = l.client;
    l.text = {c.left + 12, c.top + 12, c.right - 12, c.top + 28};
    // Each line hangs from the bottom of the one before. A missing line has zero height, so what
    // follows moves up.
    l.detail = {l.text.left, l.text.bottom, l.text.right, l.text.bottom + detail_h};
    l.pace = {l.text.left, l.detail.bottom, l.text.right, l.detail.bottom + pace_h};
    l.bar = {c.left + 12, l.pace.bottom + 8, c.right - 12, l.pace.bottom + 8 + kBar};
    if (g.cancel) {
        const int bw = kBoxButtonMinWidth;
        l.cancel = {c.left + (c.width() - bw) / 2, l.bar.bottom + 12,
                    c.left + (c.width() - bw) / 2 + bw, l.bar.bottom + 12 + kBoxButtonHeight};
    }
    return l;
}

void paint_gauge(gdi::FrameBuffer& fb, const GaugeView& g, const Rect& area, bool active) {
    const GaugeLayout l = layout_gauge(g, area);
    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    paint_chrome(fb, window_parts(l.window, kStyle), kStyle, g.caption, active);
    fb.fill(l.client, kWhite);
    // kNoPrefix makes an ampersand in the text, as in a file name, appear as itself instead of
    // marking a shortcut letter.
    paint_static(fb, l.text, g.text, kLeft | kNoPrefix);
    if (!g.detail.empty()) {
        paint_static(fb, l.detail, g.detail, kLeft | kNoPrefix);
    }
    if (!g.pace.empty()) {
        paint_static(fb, l.pace, g.pace, kLeft | kNoPrefix);
    }
    const int percent = std::clamp(g.percent, 0, 100);
    // The bar: a sunken black-edged trough filling with the highlight colour, the figure
    // in its middle in white over the filled part and navy over the rest.
    fb.frame(l.bar, kBlack);
    const Rect inside = l.bar.inset(1, 1);
    fb.fill(inside, kWhite);
    // Rounded down: an inside width of 334 at 45 percent fills 150 pixels, and only 100 percent
    // fills it all. The clamp above keeps the filled part within the trough.
    const int filled = inside.width() * percent / 100;
    const Rect done{inside.left, inside.top, inside.left + filled, inside.bottom};
    fb.fill(done, kHighlight);
    const std::string figure = std::to_string(percent) + "%";
    const int fx = inside.left + (inside.width() - gdi::font::text_width(figure)) / 2;
    const int fy = inside.top + (inside.height() - gdi::font::kHeight) / 2;
    // The figure in two colours: white where the bar is filled, navy where it is not.
    const Rect rest{done.right, inside.top, inside.right, inside.bottom};
    // The same figure is drawn twice at the same place with clips that meet at the filled edge, so
    // a digit lying across that edge changes colour partway through.
    gdi::font::draw_text(fb, fx, fy, figure, kWhite, false, &done);
    gdi::font::draw_text(fb, fx, fy, figure, kHighlight, false, &rest);
    if (g.cancel) {
        paint_button(fb, l.cancel, "Cancel", true, true, false);
    }
}

}  // namespace platform::ui::screen

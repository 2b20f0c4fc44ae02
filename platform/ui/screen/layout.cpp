/*
 * Computes rectangles for windows and message boxes and draws nothing. window_parts works inwards:
 * it takes the frame and caption off a window's rectangle as the style bits ask, and what remains
 * is the client area. layout_box works outwards: it measures the text, icon and buttons, adds
 * frame and caption to the client size they need, and hands the centred result to window_parts
 * before placing anything inside. button_at then searches the finished layout.
 */
#include "platform/ui/screen/layout.h"

#include <algorithm>

#include "platform/gdi/font.h"

namespace platform::ui::screen {

namespace {

const char* label_of(INT16 id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "&Abort";
        case IDRETRY:
            return "&Retry";
        case IDIGNORE:
            return "&Ignore";
        case IDYES:
            return "&Yes";
        case IDNO:
            return "&No";
        default:
            return "?";
    }
}

}  // namespace

WindowParts window_parts(const Rect& window, DWORD style) {
    WindowParts p;
    p.window = window;
    Rect r = window;
    if (style & WS_MAXIMIZE) {
        // The frame is pushed off the screen; the caption is all that shows of it.
        r = {window.left - kFrame, window.top - kFrame, window.right + kFrame,
             window.bottom + kFrame};
        p.window = r;
    }
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be set; a plain test
    // would take a bordered window for a captioned one.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    if ((style & WS_THICKFRAME) || (style & DS_MODALFRAME) ||
        ((style & WS_DLGFRAME) && !(style & WS_BORDER))) {
        p.frame = kFrame;
    } else if (style & WS_BORDER) {
        p.frame = 1;
    }
    Rect inner = r.inset(p.frame, p.frame);
    if (caption) {
        // One row short of kCaption, for the line beneath; the 18 rows left match kCaptionBox,
        // which makes the boxes square.
        p.caption = {inner.left, inner.top, inner.right, inner.top + kCaption - 1};
        Rect title = p.caption;
        if (style & WS_SYSMENU) {
            p.sysmenu = {title.left, title.top, title.left + kCaptionBox, title.bottom};
            title.left = p.sysmenu.right + 1;  // a black line parts the box from the bar
        }
        if (style & WS_MAXIMIZEBOX) {
            // Boxes are cut from the right end, maximize first, each leaving one column free. With
            // title.right at 636, maximize spans 618 to 636, minimize 599 to 617, and the title
            // ends at 598.
            p.maximize = {title.right - kCaptionBox, title.top, title.right, title.bottom};
            title.right = p.maximize.left - 1;
        }
        if (style & WS_MINIMIZEBOX) {
            p.minimize = {title.right - kCaptionBox, title.top, title.right, title.bottom};
            title.right = p.minimize.left - 1;
        }
        p.title = title;
        inner.top += kCaption;
    }
    p.client = inner;
    return p;
}

BoxLayout layout_box(const BoxRequest& box) {
    BoxLayout l;
    // The four icon kinds are 0x10 to 0x40; a higher value in the mask gets no icon and no room
    // for one.
    const bool has_icon = (box.flags & MB_ICONMASK) != 0 && (box.flags & MB_ICONMASK) <= 0x40;

    l.lines = gdi::font::wrap(box.text, kBoxTextWidth);
    // A box as tall as the screen at most: the lines that do not fit are not shown.
    const int chrome = 2 * kFrame + kCaption + 2 * kBoxMargin + 16 + kBoxButtonHeight + kBoxMargin;
    const size_t max_lines =
        static_cast<size_t>((gdi::kScreenHeight - chrome) / gdi::font::kHeight);
    if (l.lines.size() > max_lines) {
        l.lines.resize(max_lines);
    }
    int text_w = 0;
    for (const std::string& line : l.lines) {
        text_w = std::max(text_w, gdi::font::text_width(line));
    }
    const int text_h = static_cast<int>(l.lines.size()) * gdi::font::kHeight;
    const int body_h = std::max(has_icon ? 32 : 0, text_h);

    for (INT16 id : box_buttons(box.flags)) {
        BoxButton b;
        b.id = id;
        b.label = label_of(id);
        gdi::font::strip_prefix(b.label, &b.mnemonic);
        l.buttons.push_back(b);
    }
    // All buttons share the width of the widest label plus 8 pixels a side.
    int button_w = kBoxButtonMinWidth;
    for (const BoxButton& b : l.buttons) {
        button_w = std::max(button_w, gdi::font::prefix_text_width(b.label) + 16);
    }
    const int n = static_cast<int>(l.buttons.size());
    const int row_w = n * button_w + (n - 1) * kBoxButtonGap;
    const int text_left = kBoxMargin + (has_icon ? 32 + kBoxIconGap : 0);

    // The caption must fit beside the system-menu box, with a little room either side.
    const int caption_w = gdi::font::text_width(box.caption) + kCaptionBox + 1 + 16;
    const int client_w =
        std::min(gdi::kScreenWidth - 2 * kFrame,
                 std::max({text_left + text_w + kBoxMargin, row_w + 2 * kBoxMargin, caption_w}));
    const int buttons_top = kBoxMargin + body_h + 16;
    const int client_h = buttons_top + kBoxButtonHeight + kBoxMargin;

    const int w = client_w + 2 * kFrame;
    const int h = client_h + 2 * kFrame + kCaption;
    const int left = (gdi::kScreenWidth - w) / 2, top = (gdi::kScreenHeight - h) / 2;
    // This style yields the same kFrame and kCaption that w and h added, so the client comes back
    // as client_w by client_h.
    l.parts = window_parts({left, top, left + w, top + h},
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    const Rect& c = l.parts.client;
    if (has_icon) {
        l.icon = {c.left + kBoxMargin, c.top + kBoxMargin, c.left + kBoxMargin + 32,
                  c.top + kBoxMargin + 32};
    }
    // A short text sits level with the middle of the icon.
    const int text_top = c.top + kBoxMargin + (body_h - text_h) / 2;
    // Without an icon the text block spans the client between its margins, leaving room to centre
    // each line; with one it is just as wide as the longest line.
    l.centred = !has_icon;
    l.text =
        l.centred
            ? Rect{c.left + kBoxMargin, text_top, c.right - kBoxMargin, text_top + text_h}
            : Rect{c.left + text_left, text_top, c.left + text_left + text_w, text_top + text_h};

    int x = c.left + (client_w - row_w) / 2;
    for (BoxButton& b : l.buttons) {
        b.rect = {x, c.top + buttons_top, x + button_w, c.top + buttons_top + kBoxButtonHeight};
        x += button_w + kBoxButtonGap;
    }
    const size_t wanted = (box.flags & 0x0F00) >> 8;  // MB_DEFBUTTON1 to 3
    // MB_DEFBUTTON3 gives index 2; in a box of two buttons that falls back to the first.
    l.default_button = wanted < l.buttons.size() ? wanted : 0;
    return l;
}

// The gaps between buttons keep their rectangles apart, so at most one matches; a point in a gap
// gives -1.
int button_at(const BoxLayout& layout, int x, int y) {
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        if (layout.buttons[i].rect.contains(x, y)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace platform::ui::screen

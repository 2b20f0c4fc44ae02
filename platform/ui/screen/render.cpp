#include "platform/ui/screen/render.h"

#include <algorithm>

#include "platform/gdi/font.h"
#include "platform/user/modeless.h"

namespace platform::ui::screen {

namespace {

using namespace gdi::colour;

gdi::Icon g_program_icon;

// Where the backdrop shows the program's icon, from the top left of its body.
constexpr int kIconInset = 16;

// Where the backdrop shows the program's icon.
Rect backdrop_icon(const Rect& client) {
    return {client.left + kIconInset, client.top + kIconInset,
            client.left + kIconInset + g_program_icon.width,
            client.top + kIconInset + g_program_icon.height};
}

// The setup backdrop: blue at the top fading to black at the bottom, in 64 bands as a
// 256-colour display would show it; the program's icon too, unless a window above
// covers any of it (a sliver of icon beside a dialog's edge would be a stray mark).
void paint_backdrop(gdi::FrameBuffer& fb, const Rect& client, bool icon) {
    constexpr int kBands = 64;
    const int h = std::max(client.height(), 1);
    for (int y = client.top; y < client.bottom; ++y) {
        const int band = (y - client.top) * kBands / h;
        const gdi::Colour blue = static_cast<gdi::Colour>(255 - band * 255 / (kBands - 1));
        fb.hline(client.left, client.right, y, blue);
    }
    if (icon && !g_program_icon.empty()) {
        gdi::draw_icon(fb, client.left + kIconInset, client.top + kIconInset, g_program_icon);
    }
}

// A caption button: grey with a raised edge, holding a black triangle pointing up or down
// (both for the restore button of a maximized window).
void paint_size_button(gdi::FrameBuffer& fb, const Rect& r, bool up, bool down) {
    fb.fill(r, kLightGrey);
    fb.hline(r.left, r.right - 1, r.top, kWhite);
    fb.vline(r.left, r.top, r.bottom - 1, kWhite);
    fb.hline(r.left, r.right, r.bottom - 1, kDarkGrey);
    fb.hline(r.left + 1, r.right, r.bottom - 2, kDarkGrey);
    fb.vline(r.right - 1, r.top, r.bottom, kDarkGrey);
    fb.vline(r.right - 2, r.top + 1, r.bottom, kDarkGrey);
    fb.vline(r.left - 1, r.top, r.bottom, kBlack);
    const int cx = r.left + r.width() / 2 - 1;
    auto triangle = [&](int tip, int dir) {
        for (int i = 0; i < 4; ++i) {
            fb.hline(cx - i, cx + i + 1, tip + dir * i, kBlack);
        }
    };
    if (up && down) {
        triangle(r.top + 3, 1);
        triangle(r.bottom - 5, -1);
    } else if (up) {
        triangle(r.top + 6, 1);
    } else {
        triangle(r.top + 10, -1);
    }
}

}  // namespace

void paint_chrome(gdi::FrameBuffer& fb, const WindowParts& p, DWORD style, const std::string& text,
                  bool active) {
    // The default scheme's captions: navy with white text when active, white with black
    // text when not.
    const gdi::Colour caption = active ? kNavy : kWhite;
    if (p.frame == kFrame) {
        // Black outside and in, the border's colour between: grey for a sizing frame, the
        // caption's colour for a modal dialog's.
        const gdi::Colour band = (style & WS_THICKFRAME) ? kLightGrey : caption;
        fb.fill(p.window, band);
        fb.frame(p.window, kBlack);
        fb.frame(p.window.inset(kFrame - 1, kFrame - 1), kBlack);
    } else if (p.frame == 1) {
        fb.frame(p.window, kBlack);
    }
    if (p.caption.empty()) {
        return;
    }
    fb.fill(p.caption, caption);
    fb.hline(p.caption.left, p.caption.right, p.caption.bottom, kBlack);
    if (!p.sysmenu.empty()) {
        const Rect& s = p.sysmenu;
        fb.fill(s, kLightGrey);
        fb.vline(s.right, s.top, s.bottom, kBlack);
        // The bar: wide on a main window, short on a dialog or box.
        const bool wide = (style & WS_THICKFRAME) != 0;
        const int bw = wide ? 13 : 9;
        const Rect bar{s.left + (s.width() - bw) / 2, s.top + 7, s.left + (s.width() - bw) / 2 + bw,
                       s.top + 10};
        fb.fill({bar.left + 1, bar.top + 1, bar.right + 1, bar.bottom + 1}, kDarkGrey);
        fb.fill(bar, kWhite);
        fb.frame(bar, kBlack);
    }
    const bool maximized = (style & WS_MAXIMIZE) != 0;
    if (!p.maximize.empty()) {
        paint_size_button(fb, p.maximize, true, maximized);
    }
    if (!p.minimize.empty()) {
        paint_size_button(fb, p.minimize, false, true);
    }
    const int tw = gdi::font::text_width(text);
    int x = p.title.left + (p.title.width() - tw) / 2;
    if (tw > p.title.width()) {
        x = p.title.left;
    }
    gdi::font::draw_text(fb, x, p.caption.top + 1, text, active ? kWhite : kBlack, false, &p.title);
}

void set_program_resources(const unsigned char* res, size_t size) {
    if (!gdi::first_icon_of(res, size, g_program_icon)) {
        g_program_icon = gdi::Icon{};
    }
}

const gdi::Icon& program_icon() {
    return g_program_icon;
}

void paint_window(gdi::FrameBuffer& fb, const user::WindowView& w, bool active,
                  const std::vector<Rect>& above) {
    const Rect r{w.rect.left, w.rect.top, w.rect.right, w.rect.bottom};
    const WindowParts p = window_parts(r, w.style);
    paint_chrome(fb, p, w.style, w.text, active);
    if (w.style & WS_MAXIMIZE) {
        const Rect icon = backdrop_icon(p.client);
        const bool covered = std::any_of(above.begin(), above.end(), [&](const Rect& a) {
            return a.left < icon.right && icon.left < a.right && a.top < icon.bottom &&
                   icon.top < a.bottom;
        });
        paint_backdrop(fb, p.client, !covered);
    } else {
        fb.fill(p.client, kWhite);
    }
}

void paint_button(gdi::FrameBuffer& fb, const Rect& r, const std::string& label, bool is_default,
                  bool focused, bool pressed) {
    fb.fill(r.inset(1, 1), kLightGrey);
    // The black outline with its corners left out gives the button its rounded look.
    fb.hline(r.left + 1, r.right - 1, r.top, kBlack);
    fb.hline(r.left + 1, r.right - 1, r.bottom - 1, kBlack);
    fb.vline(r.left, r.top + 1, r.bottom - 1, kBlack);
    fb.vline(r.right - 1, r.top + 1, r.bottom - 1, kBlack);
    Rect face = r.inset(1, 1);
    if (is_default) {
        fb.frame(face, kBlack);
        face = face.inset(1, 1);
    }
    int shift = 0;
    if (pressed) {
        fb.hline(face.left, face.right, face.top, kDarkGrey);
        fb.vline(face.left, face.top, face.bottom, kDarkGrey);
        shift = 1;
    } else {
        fb.hline(face.left, face.right - 1, face.top, kWhite);
        fb.vline(face.left, face.top, face.bottom - 1, kWhite);
        fb.hline(face.left, face.right, face.bottom - 1, kDarkGrey);
        fb.hline(face.left + 1, face.right, face.bottom - 2, kDarkGrey);
        fb.vline(face.right - 1, face.top, face.bottom, kDarkGrey);
        fb.vline(face.right - 2, face.top + 1, face.bottom, kDarkGrey);
    }
    const int tw = gdi::font::prefix_text_width(label);
    const int tx = r.left + (r.width() - tw) / 2 + shift;
    const int ty = r.top + (r.height() - gdi::font::kHeight) / 2 + shift;
    gdi::font::draw_text(fb, tx, ty, label, kBlack, true);
    if (focused) {
        // A pixel clear of the text on every side: of the capitals' tops, the last
        // letter's stroke and the mnemonic's underline.
        fb.dotted_frame(
            {tx - 2, ty + gdi::font::kCapTop - 2, tx + tw + 1, ty + gdi::font::kUnderline + 3},
            kBlack);
    }
}

void paint_box(gdi::FrameBuffer& fb, const BoxRequest& box, size_t focus, int pressed) {
    const BoxLayout l = layout_box(box);
    if (focus == Scene::kDefault) {
        focus = l.default_button;
    }
    paint_chrome(fb, l.parts, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, box.caption);
    fb.fill(l.parts.client, kWhite);
    if (!l.icon.empty()) {
        const UINT kind = box.flags & MB_ICONMASK;
        const gdi::SystemIcon which = kind == MB_ICONHAND          ? gdi::SystemIcon::hand
                                      : kind == MB_ICONQUESTION    ? gdi::SystemIcon::question
                                      : kind == MB_ICONEXCLAMATION ? gdi::SystemIcon::exclamation
                                                                   : gdi::SystemIcon::asterisk;
        gdi::draw_icon(fb, l.icon.left, l.icon.top, gdi::system_icon(which));
    }
    int y = l.text.top;
    for (const std::string& line : l.lines) {
        int x = l.text.left;
        if (l.centred) {
            x += (l.text.width() - gdi::font::text_width(line)) / 2;
        }
        gdi::font::draw_text(fb, x, y, line, kBlack);
        y += gdi::font::kHeight;
    }
    // The focused button is the default one: Enter presses it.
    for (size_t i = 0; i < l.buttons.size(); ++i) {
        paint_button(fb, l.buttons[i].rect, l.buttons[i].label, i == focus, i == focus,
                     static_cast<int>(i) == pressed);
    }
}

Rect gauge_area(const std::vector<user::WindowView>& windows) {
    for (const user::WindowView& w : windows) {
        if (w.visible && (w.style & WS_MAXIMIZE)) {
            return window_parts({w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}, w.style)
                .client;
        }
    }
    return {0, 0, gdi::kScreenWidth, gdi::kScreenHeight};
}

std::string frame_title(const std::vector<user::WindowView>& windows) {
    for (const user::WindowView& w : windows) {
        if (w.visible && !w.text.empty()) {
            return w.text;
        }
    }
    return "clipsetup";
}

void render(const Scene& given, gdi::FrameBuffer& fb) {
    Scene scene = given;
    std::erase_if(scene.windows,
                  [](const user::WindowView& w) { return user::is_modeless(w.hwnd); });
    GaugeView modeless;
    if (!scene.gauge) {
        if (const DialogInput* up = user::modeless_dialog()) {
            modeless = gauge_view(*up);
            scene.gauge = &modeless;
        }
    }
    fb.fill({0, 0, gdi::kScreenWidth, gdi::kScreenHeight}, kBlack);
    // One window has the input: the box on top, else the copy's gauge, else the dialog,
    // else the last window shown. Those under it draw inactive captions.
    const bool over_windows = scene.box || scene.gauge || scene.dialog;
    const user::WindowView* active = nullptr;
    for (const user::WindowView& w : scene.windows) {
        if (w.visible && !over_windows) {
            active = &w;
        }
    }
    for (size_t i = 0; i < scene.windows.size(); ++i) {
        const user::WindowView& w = scene.windows[i];
        if (!w.visible) {
            continue;
        }
        std::vector<Rect> above;  // the windows shown after it, and the dialog
        for (size_t j = i + 1; j < scene.windows.size(); ++j) {
            const RECT& r = scene.windows[j].rect;
            if (scene.windows[j].visible) {
                above.push_back({r.left, r.top, r.right, r.bottom});
            }
        }
        if (scene.dialog) {
            above.push_back(scene.dialog->window);
        }
        paint_window(fb, w, &w == active, above);
    }
    if (scene.dialog) {
        paint_dialog(fb, *scene.dialog, !scene.box && !scene.gauge);
    }
    if (scene.controls) {
        paint_controls(fb, *scene.controls);
    }
    if (scene.menu) {
        paint_system_menu(fb, *scene.menu, scene.menu_item);
    }
    if (scene.gauge) {
        paint_gauge(fb, *scene.gauge, gauge_area(scene.windows), !scene.box);
    }
    if (scene.box) {
        paint_box(fb, *scene.box, scene.focus, scene.pressed);
    }
}

}  // namespace platform::ui::screen

/*
 * Works out, in character cells, where message boxes and dialogs go, and draws nothing. For a box,
 * the text is wrapped and cut to the rows available, the frame is made wide enough for the widest
 * of text, buttons and caption, and the frame is then centred; every inner position is counted
 * from its top left corner. For a dialog, pixel rectangles are turned into cells and kept inside
 * the terminal. No state is kept between calls.
 */
#include "platform/ui/tty/layout.h"

#include <algorithm>

#include "platform/ui/display.h"

namespace platform::ui::tty {

namespace {

constexpr Button kOk{IDOK, "OK"};
constexpr Button kCancel{IDCANCEL, "Cancel"};
constexpr Button kAbort{IDABORT, "Abort"};
constexpr Button kRetry{IDRETRY, "Retry"};
constexpr Button kIgnore{IDIGNORE, "Ignore"};
constexpr Button kYes{IDYES, "Yes"};
constexpr Button kNo{IDNO, "No"};

// A message box's text should read as a paragraph, not as one long row across a wide
// terminal.
constexpr int kMaxTextWidth = 60;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Needs a width of at least 1, which wrap ensures: at 0 the loop would cut nothing and never end.
// Blanks at the end do not count towards the width. "hello big world" at width 7 gives "hello",
// "big" and "world".
void wrap_paragraph(std::string_view p, size_t width, std::vector<std::string>& out) {
    if (trim_right(p).empty()) {
        out.emplace_back();
        return;
    }
    while (trim_right(p).size() > width) {
        size_t cut = width;
        // The search starts one past the last column, so a word that fills the width exactly and
        // is followed by a blank stays whole. That index exists because the trimmed text is longer
        // than width.
        while (cut > 0 && !is_blank(p[cut])) {
            --cut;
        }
        // The second test covers text that starts with blanks: "  abcdefgh" at width 5 finds only
        // the blank at 1, which would give an empty row, so it is cut to "  abc" instead.
        if (cut == 0 || trim_right(p.substr(0, cut)).empty()) {
            cut = width;  // no blank to break at: the word itself is cut
        }
        out.emplace_back(trim_right(p.substr(0, cut)));
        p.remove_prefix(cut);
        while (!p.empty() && is_blank(p.front())) {
            p.remove_prefix(1);
        }
    }
    out.emplace_back(trim_right(p));
}

}  // namespace

std::vector<Button> buttons_for(UINT flags) {
    static constexpr Button kAll[] = {kOk, kCancel, kAbort, kRetry, kIgnore, kYes, kNo};
    std::vector<Button> out;
    // The outer loop sets the order, so the buttons come out as box_buttons lists them; kAll only
    // supplies the labels.
    for (INT16 id : box_buttons(flags)) {
        for (const Button& b : kAll) {
            if (b.id == id) {
                out.push_back(b);
            }
        }
    }
    return out;
}

bool has_button(const std::vector<Button>& buttons, INT16 id) {
    return std::any_of(buttons.begin(), buttons.end(),
                       [id](const Button& b) { return b.id == id; });
}

Icon icon_for(UINT flags) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONHAND:
            return Icon::stop;
        case MB_ICONQUESTION:
            return Icon::question;
        case MB_ICONEXCLAMATION:
            return Icon::exclamation;
        case MB_ICONASTERISK:
            return Icon::information;
        default:
            return Icon::none;
    }
}

std::vector<std::string> wrap(std::string_view text, int width) {
    const size_t w = static_cast<size_t>(std::max(width, 1));
    std::vector<std::string> lines;
    for (;;) {
        size_t lf = text.find('\n');
        std::string_view p = text.substr(0, lf);
        if (!p.empty() && p.back() == '\r') {
            p.remove_suffix(1);
        }
        wrap_paragraph(p, w, lines);
        if (lf == std::string_view::npos) {
            break;
        }
        // A line feed at the very end leaves an empty rest, which still makes a row: "a\n" gives
        // "a" and "". An empty text gives one empty row, so the result is never empty.
        text.remove_prefix(lf + 1);
    }
    return lines;
}

BoxLayout layout_box(const BoxRequest& box, int rows, int cols) {
    BoxLayout l;
    const int icon_cols = icon_for(box.flags) == Icon::none ? 0 : kIconWidth + 2;
    // Border and two blanks of margin on either side.
    const int chrome = 2 + 4;
    // On 80 columns with an icon, 80 - 6 - 6 = 68 is held to 60; on 40 columns it is 28.
    const int text_max = std::clamp(cols - chrome - icon_cols, 1, kMaxTextWidth);
    l.lines = wrap(box.text, text_max);

    // Title bar, status line, and the box's borders, margins and button row.
    const int max_lines = std::max(1, rows - 2 - 5);
    if (static_cast<int>(l.lines.size()) > max_lines) {
        l.lines.resize(max_lines);
        std::string& last = l.lines.back();
        // Room is made for the three dots first: at a text_max of 60, a row of 58 is cut to 57 and
        // ends at 60.
        last.resize(std::min<size_t>(last.size(), std::max(text_max - 3, 0)));
        last += "...";
    }

    int text_width = 0;
    for (const std::string& line : l.lines) {
        text_width = std::max(text_width, static_cast<int>(line.size()));
    }
    const int n = static_cast<int>(buttons_for(box.flags).size());
    const int buttons_width = n * kButtonWidth + (n - 1) * kButtonGap;
    // The top border holds the system menu's box, a blank, and the caption between blanks.
    const int inner =
        std::max({icon_cols + text_width, buttons_width, static_cast<int>(box.caption.size()) + 6});
    l.width = std::min(inner + chrome, cols);
    // The caption is cut only when the terminal limits the width: otherwise the width is at least
    // its length plus 12, and 9 of that is chrome.
    l.caption = box.caption.substr(0, static_cast<size_t>(std::max(l.width - kCaptionChrome, 0)));

    l.height = static_cast<int>(l.lines.size()) + 5;
    const int avail = std::max(rows - 2, 0);
    // Row 0 is the title bar, hence the 1. With 25 rows and three lines of text the height is 8
    // and top is 1 + (23 - 8) / 2 = 8, which puts the text at 10 and the buttons at 14.
    l.top = 1 + std::max((avail - l.height) / 2, 0);
    l.left = std::max((cols - l.width) / 2, 0);
    l.text_top = l.top + 2;
    l.icon_left = l.left + 3;
    l.text_left = l.icon_left + icon_cols;
    l.buttons_top = l.top + l.height - 2;
    l.buttons_left = l.left + std::max((l.width - buttons_width) / 2, 0);
    return l;
}

DialogCells place_dialog(const RECT& window, const RECT& client, int rows, int cols) {
    DialogCells d;
    // Pixels are rounded up so that a partly covered cell counts: a client area of 200 x 100 takes
    // 25 x 7 cells. The minimum of 1 also keeps DialogCells::col and row from dividing by zero.
    d.full_width = std::max(1, (client.right - client.left + 7) / 8);
    d.full_height = std::max(1, (client.bottom - client.top + 15) / 16);
    // Between the title bar and the status line, and never less than a border round one
    // cell.
    const int room_h = std::max(rows - 2, 3), room_w = std::max(cols, 3);
    d.width = std::min(d.full_width + 2, room_w);
    d.height = std::min(d.full_height + 2, room_h);
    // Both are negative on a terminal smaller than 80 x 30, and the clamps below bring the box
    // back. On 100 columns screen_left is 10, so a window at pixel 160 starts at column 30.
    const int screen_left = (cols - 80) / 2, screen_top = (rows - 30) / 2;
    d.left = std::clamp(screen_left + window.left / 8, 0, std::max(cols - d.width, 0));
    // The upper bound keeps the last row free for the status line. It is never let below 1, since
    // std::clamp needs its bounds in order.
    d.top = std::clamp(screen_top + window.top / 16, 1, std::max(rows - 1 - d.height, 1));
    return d;
}

}  // namespace platform::ui::tty

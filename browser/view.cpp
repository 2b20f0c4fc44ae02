/*
 * Turns keys, typed text, clicks and wheel steps into a small state (section, selection, top row,
 * focus, open large view or dialog) and paints the whole screen from that state. Input handlers
 * change the state without drawing; paint() reads it afresh, and its cached large picture is the
 * one thing it alters. The same rectangle helpers serve painting and clicking, so what is drawn
 * and what is hit agree. Thumbnails come through a lookup that returns null until one is ready,
 * and wanted() tells the caller which to have drawn. Exporting loads the clip's file again and
 * renders it at its own size.
 */
#include "browser/view.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "browser/gallery.h"
#include "browser/window.h"
#include "platform/gdi/font.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/png.h"
#include "platform/host/text.h"
#include "platform/ui/screen/layout.h"
#include "platform/ui/screen/render.h"

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
namespace font = platform::gdi::font;
namespace mf = platform::gdi::metafile;
namespace screen = platform::ui::screen;
using gdi::Rect;
using namespace gdi::colour;

namespace browser {

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kExportSupersample = 4;
constexpr int kLargeSupersample = 2;
// An exported PNG's longer side when the file gives no size of its own.
constexpr int kExportSide = 512;
constexpr int kMaxExportSide = 2048;
constexpr size_t kMaxFolderText = 240;
constexpr int kDialogWidth = 400;
constexpr int kDialogHeight = 120;

const screen::WindowParts& parts() {
    // Computed once, on first use. paint() passes the same kStyle to paint_chrome(), so the client
    // area used for layout matches the frame that is drawn.
    static const screen::WindowParts p =
        screen::window_parts({0, 0, gdi::kScreenWidth, gdi::kScreenHeight}, kStyle);
    return p;
}

Rect body() {
    Rect c = parts().client;
    c.bottom -= layout::kStatusHeight;
    return c;
}

std::string shown(const std::string& utf8) {
    // In Windows-1252 one byte is one character, which lets fitted() and the dialog's field
    // shorten a text byte by byte without splitting a character. Convert first, then cut.
    return platform::text::utf8_to_cp1252(utf8);
}

// A text cut to fit width, with "..." when cut.
std::string fitted(const std::string& cp1252, int width) {
    if (font::text_width(cp1252) <= width) {
        return cp1252;
    }
    std::string t = cp1252;
    // The dots are measured along with the text, so the result fits. If even the dots are too
    // wide, the loop ends on an empty text and "..." is returned regardless.
    while (!t.empty() && font::text_width(t + "...") > width) {
        t.pop_back();
    }
    return t + "...";
}

void blit(gdi::FrameBuffer& fb, const gdi::png::Image& img, int x, int y) {
    for (int j = 0; j < img.height; ++j) {
        for (int i = 0; i < img.width; ++i) {
            // Pixels are stored row by row, so the row number times the width finds the start of a
            // row; size_t keeps that product from overflowing an int.
            fb.set(x + i, y + j, img.pixels[size_t(j) * img.width + i]);
        }
    }
}

void sunken(gdi::FrameBuffer& fb, const Rect& r) {
    fb.edge(r, kDarkGrey, kWhite, 1);
    fb.edge(r.inset(1, 1), kBlack, kLightGrey, 1);
}

// The clip-art's natural size on the screen, bounded, for an exported PNG.
void export_size(const mf::Frame& f, int& w, int& h) {
    w = f.width_px();
    h = f.height_px();
    // A missing width or height replaces both, giving 512 by 384, so a half-known size is not
    // mixed with a default.
    if (w <= 0 || h <= 0) {
        w = kExportSide;
        h = kExportSide * 3 / 4;
    }
    const int side = std::max(w, h);
    // Both sides shrink by the same ratio: 4000 by 1000 becomes 2048 by 512. The lower bound of 1
    // keeps a very thin picture from rounding down to nothing, as 5000 by 1 would.
    if (side > kMaxExportSide) {
        w = std::max(1, w * kMaxExportSide / side);
        h = std::max(1, h * kMaxExportSide / side);
    }
}

}  // namespace

// The file is loaded before the folder is touched, so a damaged clip leaves no new folder behind.
// written is set before the writing starts, so it names a finished file only when the result is
// true.
bool export_clip(const Clip& clip, const fs::path& folder, bool svg, fs::path& written,
                 std::string& error) {
    mf::Loaded loaded = mf::load_file(clip.path.string());
    if (!loaded) {
        error = clip.name + " is " + loaded.damage.message();
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The result of create_directories() is not relied on; what counts is whether a folder is
    // there afterwards, be it new or old.
    if (!fs::is_directory(folder, ec)) {
        error = folder.string() + ": not a folder that can be written to";
        return false;
    }
    // The clip's own extension is dropped, so FISH.WMF becomes FISH.svg. Clips whose names differ
    // only in the extension share one output name, and the later export replaces the earlier.
    written =
        folder / (safe_file_name(fs::path(clip.name).stem().string()) + (svg ? ".svg" : ".png"));
    if (svg) {
        // Written beside the target and renamed at the end, so an interrupted write does not leave
        // half an SVG under the final name. The same folder also keeps the rename within one file
        // system.
        const fs::path temp = written.string() + ".part";
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << mf::to_svg(*loaded.file);
        // Closed before the test, because buffered data may reach the disk only now and a full
        // disk would show up here.
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            error = written.string() + ": the write failed";
            return false;
        }
        fs::rename(temp, written, ec);
        if (ec) {
            fs::remove(temp, ec);
            error = written.string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    int w, h;
    export_size(loaded.file->frame(), w, h);
    return gdi::png::write_file(written.string(),
                                mf::render(*loaded.file, w, h, kExportSupersample), error);
}

// The collection is held by reference and must outlive the view. The message for an empty
// collection stays, since select() returns early when there is nothing to select.
View::View(const Collection& collection, Lookup thumbs, fs::path export_folder)
    : collection_(collection), thumbs_(std::move(thumbs)), export_text_(export_folder.string()) {
    if (collection_.clips.empty()) {
        status_ = "No clip-art in " + collection_.root.string();
    }
}

int View::columns() {
    const Rect b = body();
    // The sections list, a gap of 2 and the scroll bar come off first: a body 632 wide leaves 481,
    // which is 4 cells of 116. At least 1 is returned because other methods divide by it.
    return std::max(
        1, (b.width() - layout::kSectionsWidth - 2 - layout::kScrollWidth) / layout::kCellWidth);
}

int View::rows() {
    // A row that fits only in part is not counted here; paint_grid() and wanted() add it
    // themselves.
    return std::max(1, body().height() / layout::kCellHeight);
}

const std::vector<size_t>& View::clips() const {
    // Static, because the method returns a reference and the empty list must outlive the call.
    // With sections present, section_ is a valid index: it starts at 0 and select_section()
    // refuses anything past the end.
    static const std::vector<size_t> none;
    return collection_.sections.empty() ? none : collection_.sections[section_].clips;
}

Rect View::grid_rect() const {
    const Rect b = body();
    return {b.left + layout::kSectionsWidth + 2, b.top, b.right - layout::kScrollWidth, b.bottom};
}

Rect View::cell_rect(size_t index) const {
    const Rect g = grid_rect();
    // Signed, so a cell above the top row gets a negative row rather than a huge one. With 4
    // columns and top row 1, index 9 lies in row 2 of the section, so in row 1 of the screen,
    // column 1.
    const long row = static_cast<long>(index / columns()) - static_cast<long>(top_row_);
    const int col = static_cast<int>(index % columns());
    const int x = g.left + col * layout::kCellWidth;
    const int y = g.top + static_cast<int>(row) * layout::kCellHeight;
    return {x, y, x + layout::kCellWidth, y + layout::kCellHeight};
}

Rect View::section_rect(size_t s) const {
    const Rect b = body();
    const int y = b.top + 3 + static_cast<int>(s) * layout::kRowHeight;
    return {b.left + 3, y, b.left + layout::kSectionsWidth - 3, y + layout::kRowHeight};
}

Rect View::dialog_rect() const {
    const int x = (gdi::kScreenWidth - kDialogWidth) / 2;
    const int y = (gdi::kScreenHeight - kDialogHeight) / 2;
    return {x, y, x + kDialogWidth, y + kDialogHeight};
}

std::vector<size_t> View::wanted() const {
    std::vector<size_t> out;
    const std::vector<size_t>& c = clips();
    // With 4 columns, 4 rows, top row 10 and 200 clips, first is 40 and end is 60, counting the
    // cut-off row. The list is then 40 to 59, 60 to 75, and 39 down to 24. The order matters:
    // Thumbnails queues in it and measures distance from the first entry when dropping pictures.
    const size_t per_screen = static_cast<size_t>(columns() * rows());
    // This screen (and the row cut off below it), then one screen below, then one above.
    const size_t first = top_row_ * columns();
    const size_t end = std::min(c.size(), first + per_screen + columns());
    for (size_t i = first; i < end; ++i) {
        out.push_back(c[i]);
    }
    for (size_t i = end; i < std::min(c.size(), end + per_screen); ++i) {
        out.push_back(c[i]);
    }
    for (size_t i = first; i > 0 && first - i < per_screen; --i) {
        out.push_back(c[i - 1]);
    }
    return out;
}

std::vector<size_t> View::in_view() const {
    const std::vector<size_t>& c = clips();
    const size_t first = top_row_ * columns();
    // The cut-off row is left out, so screen_complete() does not wait for it.
    const size_t end = std::min(c.size(), first + static_cast<size_t>(columns() * rows()));
    return std::vector<size_t>(c.begin() + static_cast<long>(std::min(first, c.size())),
                               c.begin() + static_cast<long>(end));
}

bool View::screen_complete() const {
    for (size_t clip : in_view()) {
        // A damaged file has an entry too, with its reason, so it counts as done. A view without
        // clips is complete at once.
        if (!thumbs_(clip)) {
            return false;
        }
    }
    return true;
}

void View::select(long index) {
    const long n = static_cast<long>(clips().size());
    if (n == 0) {
        return;
    }
    // Callers pass the raw target, which may be negative or past the end. With 18 clips in 4
    // columns, Down from 15 asks for 19 and lands on 17, the last.
    selected_ = static_cast<size_t>(std::clamp(index, 0L, n - 1));
    scroll_to_selection();
    // An empty status lets paint() describe the selected clip again, so a message from an export
    // lasts until the selection is next set.
    status_.clear();
}

void View::select_section(size_t s) {
    // Choosing the current section again keeps the selection and scroll position. The first test
    // also absorbs Down on the last section.
    if (s >= collection_.sections.size() || s == section_) {
        return;
    }
    section_ = s;
    selected_ = 0;
    top_row_ = 0;
    status_.clear();
}

void View::scroll_to_selection() {
    const size_t row = selected_ / columns();
    // Scrolls no further than needed to show the whole row: with 4 rows in view from row 0,
    // selecting row 5 makes row 2 the top one. A row already in view moves nothing.
    if (row < top_row_) {
        top_row_ = row;
    } else if (row >= top_row_ + rows()) {
        top_row_ = row - rows() + 1;
    }
}

void View::wheel(int r) {
    // Rounded up, so 18 clips in 4 columns make 5 rows; with 4 in view the top row can be at most
    // 1. The selection does not follow the wheel and may leave the view until a key moves it and
    // scrolls back.
    const size_t total_rows = (clips().size() + columns() - 1) / columns();
    const long max_top = std::max(0L, static_cast<long>(total_rows) - rows());
    top_row_ = static_cast<size_t>(std::clamp(static_cast<long>(top_row_) + r, 0L, max_top));
}

void View::finish_export(bool ok) {
    // The dialog closes whatever the outcome, and the typed folder stays in export_text_ for the
    // next export.
    exporting_ = false;
    if (!ok || clips().empty()) {
        return;
    }
    const Clip& clip = collection_.clips[clips()[selected_]];
    fs::path written;
    std::string error;
    std::string folder = export_text_;
    // A shell would expand the tilde, but this text comes straight from the dialog. "~/art"
    // becomes HOME followed by "/art", and "~" alone becomes HOME; a form such as "~other" is left
    // as it is.
    if (folder == "~" || folder.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + folder.substr(1);
    }
    // Tested after the expansion, so that "~" with no HOME set is caught here as well.
    if (folder.empty()) {
        status_ = "Name a folder to save into";
        return;
    }
    // export_clip() runs as the condition, so written and error are already filled in when one of
    // them is picked.
    status_ = export_clip(clip, folder, export_svg_, written, error) ? "Saved " + written.string()
                                                                     : error;
}

void View::key(Key k) {
    // The order is the rule for who gets a key: the dialog, then the large view, then the lists.
    // The dialog comes before the large view because it can be opened from there and must return
    // to it. Escape thus closes the innermost thing and quits only from the lists.
    if (k == Key::quit) {
        quit_ = true;
    } else if (exporting_) {
        key_export(k);
    } else if (large_) {
        key_large(k);
    } else if (k == Key::tab) {
        focus_grid_ = !focus_grid_;
    } else if (k == Key::escape) {
        quit_ = true;
    } else if (!focus_grid_) {
        key_sections(k);
    } else {
        key_grid(k);
    }
}

// The export dialog: the name being typed, and the kind of file.
void View::key_export(Key k) {
    if (k == Key::enter) {
        finish_export(true);
    } else if (k == Key::escape) {
        finish_export(false);
    } else if (k == Key::backspace && !export_text_.empty()) {
        // Whole UTF-8 characters go.
        do {
            export_text_.pop_back();
        } while (!export_text_.empty() && (export_text_.back() & 0xC0) == 0x80);
        if (!export_text_.empty() && static_cast<unsigned char>(export_text_.back()) >= 0xC0) {
            export_text_.pop_back();
        }
    } else if (k == Key::tab) {
        export_svg_ = !export_svg_;
    }
}

// The large view of one clip.
void View::key_large(Key k) {
    if (k == Key::escape || k == Key::enter) {
        large_ = false;
    } else if (k == Key::right || k == Key::down) {
        // Moving the selection is enough to change the picture: paint_large() notices that the
        // clip is a different one.
        select(static_cast<long>(selected_) + 1);
    } else if (k == Key::left || k == Key::up) {
        select(static_cast<long>(selected_) - 1);
    } else if (k == Key::save_svg || k == Key::save_png) {
        // The dialog needs a clip to save, so it stays closed in an empty section. The key sets
        // the format, which Tab can still change there.
        exporting_ = !clips().empty();
        export_svg_ = k == Key::save_svg;
    }
}

// The list of sections, when it has the focus.
void View::key_sections(Key k) {
    // Tested first because section_ is unsigned and would wrap below 0.
    if (k == Key::up && section_ > 0) {
        select_section(section_ - 1);
    } else if (k == Key::down) {
        select_section(section_ + 1);
    } else if (k == Key::home) {
        select_section(0);
    } else if (k == Key::end && !collection_.sections.empty()) {
        select_section(collection_.sections.size() - 1);
    } else if (k == Key::enter || k == Key::right) {
        focus_grid_ = true;
    }
}

// The grid of clips, when it has the focus.
void View::key_grid(Key k) {
    // Signed copies, so that stepping back from the first row gives a negative number for select()
    // to raise to 0.
    const long sel = static_cast<long>(selected_);
    const long cols = columns();
    switch (k) {
        case Key::left:
            select(sel - 1);
            break;
        case Key::right:
            select(sel + 1);
            break;
        case Key::up:
            select(sel - cols);
            break;
        case Key::down:
            select(sel + cols);
            break;
        case Key::page_up:
            select(sel - cols * rows());
            break;
        case Key::page_down:
            select(sel + cols * rows());
            break;
        case Key::home:
            select(0);
            break;
        case Key::end:
            select(static_cast<long>(clips().size()) - 1);
            break;
        case Key::enter:
            large_ = !clips().empty();
            break;
        case Key::save_svg:
        case Key::save_png:
            exporting_ = !clips().empty();
            export_svg_ = k == Key::save_svg;
            break;
        default:
            break;
    }
}

void View::text(const std::string& utf8) {
    if (!exporting_) {
        return;
    }
    for (char c : utf8) {
        // One control character rejects the whole piece, not just itself. The cast matters where
        // char is signed: bytes of UTF-8 from 0x80 up would otherwise be negative and be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return;
        }
    }
    // The limit counts bytes, and a piece is taken whole or not at all, so a character of several
    // bytes is not cut at the limit.
    if (export_text_.size() + utf8.size() <= kMaxFolderText) {
        export_text_ += utf8;
    }
}

void View::click(int x, int y, bool double_click) {
    if (exporting_) {
        return;  // the dialog is modal; its keys answer it
    }
    if (large_) {
        large_ = false;
        return;
    }
    for (size_t s = 0; s < collection_.sections.size(); ++s) {
        if (section_rect(s).contains(x, y)) {
            select_section(s);
            focus_grid_ = false;
            return;
        }
    }
    if (!grid_rect().contains(x, y)) {
        return;
    }
    const Rect g = grid_rect();
    const int col = (x - g.left) / layout::kCellWidth;
    // A click on the row cut off at the bottom counts too, and select() then scrolls that row
    // fully into view.
    const size_t row = top_row_ + static_cast<size_t>((y - g.top) / layout::kCellHeight);
    // Space right of the last column belongs to no cell. With 4 columns in 481 pixels, x offsets
    // from 464 give column 4, which would otherwise select the first clip of the next row.
    if (col >= columns()) {
        return;
    }
    const size_t index = row * columns() + static_cast<size_t>(col);
    if (index < clips().size()) {
        focus_grid_ = true;
        select(static_cast<long>(index));
        if (double_click) {
            large_ = true;
        }
    }
}

void View::paint_sections(gdi::FrameBuffer& fb) const {
    const Rect b = body();
    const Rect pane{b.left, b.top, b.left + layout::kSectionsWidth, b.bottom};
    fb.fill(pane, kWhite);
    sunken(fb, pane);
    for (size_t s = 0; s < collection_.sections.size(); ++s) {
        const Rect r = section_rect(s);
        // The list does not scroll; sections that would not fit whole are left undrawn.
        if (r.bottom > pane.bottom - 2) {
            break;
        }
        const bool on = s == section_;
        if (on) {
            // Navy marks the list that has the keyboard, light grey the selection in the one that
            // has not; paint_grid() swaps the two by the same flag.
            fb.fill(r, focus_grid_ ? kLightGrey : kNavy);
        }
        const std::string label = fitted(shown(collection_.sections[s].name), r.width() - 6);
        font::draw_text(fb, r.left + 3, r.top + 1, label, on && !focus_grid_ ? kWhite : kBlack,
                        false, &r);
        if (on && !focus_grid_) {
            fb.dotted_frame(r, kWhite);
        }
    }
}

void View::paint_grid(gdi::FrameBuffer& fb) const {
    const Rect g = grid_rect();
    fb.fill({g.left - 2, g.top, g.right + layout::kScrollWidth, g.bottom}, kWhite);
    const std::vector<size_t>& c = clips();
    const size_t first = top_row_ * columns();
    // One row more than rows() is painted, so a partly visible row shows. Its pictures may run
    // past the grid, which is why the strip below is filled afterwards and paint() draws the
    // status line last.
    const size_t end = std::min(c.size(), first + static_cast<size_t>(columns() * (rows() + 1)));
    for (size_t i = first; i < end; ++i) {
        const Rect cell = cell_rect(i);
        // The picture, 96 wide, is centred in the cell of 116, from 10 to 106, which leaves room
        // for its frame and for the name beneath.
        const Rect thumb{cell.left + (layout::kCellWidth - layout::kThumbWidth) / 2, cell.top + 6,
                         cell.left + (layout::kCellWidth + layout::kThumbWidth) / 2,
                         cell.top + 6 + layout::kThumbHeight};
        // A negative inset grows the rectangle, so the frame lies just outside the picture and is
        // not overwritten by it.
        const Rect frame = thumb.inset(-1, -1);
        fb.frame(frame, kDarkGrey);
        std::shared_ptr<const Thumb> t = thumbs_(c[i]);
        // Null means not drawn yet, or dropped since; the grey box stands in until a later paint
        // finds the picture.
        if (!t) {
            fb.fill(thumb, kLightGrey);
        } else if (!t->damage.empty()) {
            fb.fill(thumb, kWhite);
            fb.frame(frame, 0x800000);
            int y = thumb.top + 2;
            for (const std::string& line : font::wrap("Damaged: " + t->damage, thumb.width() - 4)) {
                // Lines that would not fit whole are left out; the status line gives the reason
                // for the selected clip.
                if (y + font::kHeight > thumb.bottom) {
                    break;
                }
                font::draw_text(fb, thumb.left + 2, y, line, 0x800000, false, &thumb);
                y += font::kHeight;
            }
        } else {
            blit(fb, t->image, thumb.left, thumb.top);
        }
        const bool on = i == selected_;
        const std::string name =
            fitted(shown(collection_.clips[c[i]].name), layout::kCellWidth - 6);
        const int w = font::text_width(name);
        const Rect label{cell.left + (layout::kCellWidth - w) / 2 - 2, thumb.bottom + 4,
                         cell.left + (layout::kCellWidth + w) / 2 + 2,
                         thumb.bottom + 4 + font::kHeight};
        const Rect clip{cell.left, cell.top, cell.right, std::min(cell.bottom, g.bottom)};
        if (on) {
            fb.fill(label, focus_grid_ ? kNavy : kLightGrey);
        }
        font::draw_text(fb, label.left + 2, label.top, name, on && focus_grid_ ? kWhite : kBlack,
                        false, &clip);
        if (on && focus_grid_) {
            fb.dotted_frame(label, kWhite);
        }
    }
    // Anything of the row cut off below the grid stays in it.
    fb.fill({g.left - 2, g.bottom, g.right + layout::kScrollWidth, parts().client.bottom}, kWhite);

    // The scroll bar: arrows at the ends, the box where the top row is.
    const Rect bar{g.right, g.top, g.right + layout::kScrollWidth, g.bottom};
    fb.fill(bar, kLightGrey);
    const Rect up{bar.left, bar.top, bar.right, bar.top + layout::kScrollWidth};
    const Rect down{bar.left, bar.bottom - layout::kScrollWidth, bar.right, bar.bottom};
    for (const Rect& r : {up, down}) {
        fb.fill(r, kLightGrey);
        fb.frame(r, kBlack);
        fb.edge(r.inset(1, 1), kWhite, kDarkGrey, 1);
    }
    for (int k = 0; k < 4; ++k) {
        // Each step moves both ends one pixel outward. The upper arrow widens downwards from its
        // tip and the lower one widens upwards from its own.
        fb.hline(up.left + 8 - k, up.left + 9 + k, up.top + 6 + k, kBlack);
        fb.hline(down.left + 8 - k, down.left + 9 + k, down.bottom - 7 - k, kBlack);
    }
    const size_t total_rows = (c.size() + columns() - 1) / columns();
    // The box appears only when there is something to scroll, which also makes max_top at least 1
    // for the division below.
    if (total_rows > static_cast<size_t>(rows())) {
        // The box's own height is taken off, leaving the distance its top edge can travel. With a
        // track of 300 and max_top 6, top row 2 puts it 100 below the upper arrow, and row 6 puts
        // it against the lower one.
        const int track = down.top - up.bottom - layout::kScrollWidth;
        const size_t max_top = total_rows - rows();
        const int y = up.bottom + static_cast<int>(track * std::min(top_row_, max_top) / max_top);
        const Rect box{bar.left, y, bar.right, y + layout::kScrollWidth};
        fb.fill(box, kLightGrey);
        fb.frame(box, kBlack);
        fb.edge(box.inset(1, 1), kWhite, kDarkGrey, 1);
    }
}

void View::paint_large(gdi::FrameBuffer& fb) const {
    const Rect b = body();
    fb.fill(b, kWhite);
    if (clips().empty()) {
        return;
    }
    const size_t clip = clips()[selected_];
    const Rect area = b.inset(12, 12);
    // Loading and rendering happen here, on the painting thread, so they are done once per clip
    // and not at every paint. A damaged file is remembered in the same way. The starting value of
    // large_for_ is the highest size_t, which matches no clip.
    if (large_for_ != clip) {
        large_for_ = clip;
        auto t = std::make_shared<Thumb>();
        mf::Loaded loaded = mf::load_file(collection_.clips[clip].path.string());
        if (loaded) {
            t->image = mf::render(*loaded.file, area.width(), area.height(), kLargeSupersample);
        } else {
            t->damage = loaded.damage.message();
        }
        large_picture_ = std::move(t);
    }
    if (!large_picture_->damage.empty()) {
        int y = area.top;
        for (const std::string& line :
             font::wrap(shown(collection_.clips[clip].name) + " is " + large_picture_->damage,
                        area.width())) {
            font::draw_text(fb, area.left, y, line, 0x800000);
            y += font::kHeight;
        }
        return;
    }
    blit(fb, large_picture_->image, area.left, area.top);
}

void View::paint_dialog(gdi::FrameBuffer& fb) const {
    const Rect r = dialog_rect();
    // The same style flags go to window_parts() and paint_chrome(); if they differed, the contents
    // could miss the frame.
    const screen::WindowParts p = screen::window_parts(r, WS_POPUP | WS_CAPTION | WS_DLGFRAME);
    const std::string title = export_svg_ ? "Save As SVG" : "Save As PNG";
    screen::paint_chrome(fb, p, WS_POPUP | WS_CAPTION | WS_DLGFRAME, title);
    fb.fill(p.client, kLightGrey);
    const Rect c = p.client;
    const std::string name =
        clips().empty() ? "" : shown(collection_.clips[clips()[selected_]].name);
    font::draw_text(fb, c.left + 10, c.top + 8, "Save " + name + " into the folder:", kBlack);
    const Rect field{c.left + 10, c.top + 28, c.right - 10, c.top + 28 + 22};
    fb.fill(field, kWhite);
    sunken(fb, field);
    std::string t = shown(export_text_);
    // The end of a long folder stays in view, where the caret is.
    while (!t.empty() && font::text_width(t) > field.width() - 10) {
        t.erase(0, 1);
    }
    font::draw_text(fb, field.left + 4, field.top + 3, t, kBlack, false, &field);
    const int caret = field.left + 4 + font::text_width(t);
    fb.vline(caret, field.top + 3, field.bottom - 3, kBlack);
    const int by = c.bottom - 30;
    // The buttons are only painted: click() ignores the mouse while the dialog is open, and Enter
    // and Escape do their work.
    screen::paint_button(fb, {c.right - 180, by, c.right - 100, by + 24}, "OK", true, true, false);
    screen::paint_button(fb, {c.right - 90, by, c.right - 10, by + 24}, "Cancel", false, false,
                         false);
    font::draw_text(fb, c.left + 10, by + 4, "Tab: SVG or PNG", kDarkGrey);
}

void View::paint(gdi::FrameBuffer& fb) const {
    fb.fill({0, 0, gdi::kScreenWidth, gdi::kScreenHeight}, 0x008080);
    screen::paint_chrome(fb, parts(), kStyle, kWindowTitle);
    fb.fill(parts().client, kLightGrey);
    // The large view takes the place of both lists, since it fills the whole body.
    if (large_) {
        paint_large(fb);
    } else {
        paint_sections(fb);
        paint_grid(fb);
    }
    // The status line: the selected clip-art, where it is, and the keys.
    const Rect client = parts().client;
    const Rect status{client.left, client.bottom - layout::kStatusHeight, client.right,
                      client.bottom};
    fb.fill(status, kLightGrey);
    fb.hline(status.left, status.right, status.top, kDarkGrey);
    std::string line = status_;
    // A message in status_ comes first; without one, the line describes the selected clip,
    // counting from 1.
    if (line.empty() && !clips().empty()) {
        const Clip& clip = collection_.clips[clips()[selected_]];
        line = clip.name + "  (" + std::to_string(selected_ + 1) + " of " +
               std::to_string(clips().size()) + " in " + collection_.sections[section_].name +
               ")   Enter: view   S: save as SVG   P: save as PNG";
        std::shared_ptr<const Thumb> t = thumbs_(clips()[selected_]);
        // Damage is known only once the thumbnail has been tried, so until then the ordinary line
        // is shown.
        if (t && !t->damage.empty()) {
            line = clip.name + " is " + t->damage;
        }
    }
    font::draw_text(fb, status.left + 4, status.top + 2, fitted(shown(line), status.width() - 8),
                    kBlack, false, &status);
    // Painted last, so that it lies over the lists or the large view it was opened from.
    if (exporting_) {
        paint_dialog(fb);
    }
}

}  // namespace browser

// What the browser's window shows and how it answers keys and the mouse, apart from the
// desktop: the sections list, the thumbnail grid, the large view, the export dialog and
// the status line, painted into the emulated 640x480 screen.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/collection.h"
#include "browser/thumbnails.h"
#include "platform/gdi/frame_buffer.h"

namespace browser {

namespace layout {
constexpr int kThumbWidth = 96;
constexpr int kThumbHeight = 72;
constexpr int kCellWidth = 116;
constexpr int kCellHeight = 100;
constexpr int kSectionsWidth = 132;
constexpr int kStatusHeight = 20;
constexpr int kScrollWidth = 17;
constexpr int kRowHeight = 18;  // a line of the sections list
}  // namespace layout

enum class Key {
    up,
    down,
    left,
    right,
    page_up,
    page_down,
    home,
    end,
    enter,
    escape,
    tab,
    backspace,
    save_svg,
    save_png,
    quit
};

// Writes the clip-art into folder as NAME.svg or NAME.png (its natural size); false with
// a reason. The folder is created when missing.
bool export_clip(const Clip& clip, const std::filesystem::path& folder, bool svg,
                 std::filesystem::path& written, std::string& error);

class View {
  public:
    using Lookup = std::function<std::shared_ptr<const Thumb>(size_t)>;
    View(const Collection& collection, Lookup thumbs, std::filesystem::path export_folder);

    void paint(platform::gdi::FrameBuffer& fb) const;

    void key(Key k);
    void text(const std::string& utf8);  // typed into the export dialog's folder field
    void click(int x, int y, bool double_click);
    void wheel(int rows);  // positive: down

    // The clips of the grid now in view, then those of the next screens, for drawing.
    std::vector<size_t> wanted() const;
    // Only those in view.
    std::vector<size_t> in_view() const;
    // Every thumbnail in view is drawn (or known damaged).
    bool screen_complete() const;
    bool quit() const { return quit_; }

    // State, for the window and tests.
    size_t section() const { return section_; }
    size_t selected() const { return selected_; }  // index within the section
    size_t top_row() const { return top_row_; }
    bool large() const { return large_; }
    bool exporting() const { return exporting_; }
    const std::string& status() const { return status_; }
    const std::string& export_text() const { return export_text_; }

    static int columns();
    static int rows();  // whole rows in view

  private:
    const std::vector<size_t>& clips() const;
    void select(long index);
    void select_section(size_t s);
    void scroll_to_selection();
    void finish_export(bool ok);
    void key_export(Key k);
    void key_large(Key k);
    void key_sections(Key k);
    void key_grid(Key k);
    platform::gdi::Rect grid_rect() const;
    platform::gdi::Rect cell_rect(size_t index) const;
    platform::gdi::Rect section_rect(size_t s) const;
    platform::gdi::Rect dialog_rect() const;
    void paint_sections(platform::gdi::FrameBuffer& fb) const;
    void paint_grid(platform::gdi::FrameBuffer& fb) const;
    void paint_large(platform::gdi::FrameBuffer& fb) const;
    void paint_dialog(platform::gdi::FrameBuffer& fb) const;

    const Collection& collection_;
    Lookup thumbs_;
    size_t section_ = 0;
    size_t selected_ = 0;
    size_t top_row_ = 0;
    bool focus_grid_ = true;
    bool large_ = false;
    bool exporting_ = false;
    bool export_svg_ = true;
    bool quit_ = false;
    std::string export_text_;  // UTF-8
    std::string status_;
    // The large view's picture, drawn once for the clip it shows.
    mutable size_t large_for_ = static_cast<size_t>(-1);
    mutable std::shared_ptr<const Thumb> large_picture_;
};

}  // namespace browser

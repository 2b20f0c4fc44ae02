// Draws a terminal capture with escape sequences (tmux capture-pane -e) as a PNG picture
// of the terminal, 8 x 16 pixels a cell:
//   render_screen CAPTURE OUTPUT.png [COLSxROWS]
// Without a size, 80 columns and as many rows as the capture has lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/render/terminal_cells.h"

namespace {

constexpr int kMaxSide = 1000;  // cells either way: far more than any terminal shows

int usage() {
    std::fprintf(stderr, "usage: render_screen CAPTURE OUTPUT.png [COLSxROWS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return usage();
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "render_screen: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int cols = 80, rows = 0;
    if (argc == 4) {
        char* end = nullptr;
        cols = static_cast<int>(std::strtol(argv[3], &end, 10));
        if (!end || *end != 'x') {
            return usage();
        }
        const char* r = end + 1;
        rows = static_cast<int>(std::strtol(r, &end, 10));
        if (end == r || *end) {
            return usage();
        }
    } else {
        for (char c : text) {
            rows += c == '\n' ? 1 : 0;
        }
        rows += !text.empty() && text.back() != '\n' ? 1 : 0;
    }
    if (cols < 1 || rows < 1 || cols > kMaxSide || rows > kMaxSide) {
        std::fprintf(stderr, "render_screen: a size of %d x %d cells will not do\n", cols, rows);
        return 2;
    }
    const auto cells = tools::render::read_capture(text, cols, rows);
    std::string error;
    if (!platform::gdi::png::write_file(argv[2], tools::render::draw(cells), error)) {
        std::fprintf(stderr, "render_screen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

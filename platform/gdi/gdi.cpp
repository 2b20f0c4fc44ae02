// GDI's device contexts. Nothing is drawn through them (the display back end draws the
// windows); they are handed out for painting and keep the state the program sets.
#include "platform/gdi/gdi.h"

#include <cstddef>
#include <map>

namespace platform::gdi {

namespace {

// Windows 3.x shares five display contexts among all windows; a program that keeps
// them without EndPaint runs out here too instead of growing without end.
constexpr size_t kCommonContexts = 5;
constexpr HDC kFirstContext = 0x2000;
constexpr HDC kLastContext = 0x2FFF;

struct Context {
    HWND hwnd = 0;
    INT16 bk_mode = OPAQUE;
};

std::map<HDC, Context> g_contexts;
HDC g_last = 0;

HDC allocate() {
    for (;;) {
        g_last = g_last < kFirstContext || g_last >= kLastContext ? kFirstContext
                                                                  : static_cast<HDC>(g_last + 1);
        if (g_contexts.count(g_last) == 0) {
            return g_last;
        }
    }
}

}  // namespace

void reset() {
    g_contexts.clear();
    g_last = 0;
}

HDC get_context(HWND hwnd) {
    if (g_contexts.size() >= kCommonContexts) {
        return 0;
    }
    HDC hdc = allocate();
    g_contexts[hdc] = Context{hwnd, OPAQUE};
    return hdc;
}

void release_context(HDC hdc, HWND hwnd) {
    auto it = g_contexts.find(hdc);
    if (it != g_contexts.end() && it->second.hwnd == hwnd) {
        g_contexts.erase(it);
    }
}

}  // namespace platform::gdi

using namespace platform::gdi;

INT16 SetBkMode(HDC hdc, INT16 nBkMode) {
    auto it = g_contexts.find(hdc);
    if (it == g_contexts.end() || (nBkMode != TRANSPARENT && nBkMode != OPAQUE)) {
        return 0;
    }
    INT16 previous = it->second.bk_mode;
    it->second.bk_mode = nBkMode;
    return previous;
}

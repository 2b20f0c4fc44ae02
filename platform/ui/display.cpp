// Placeholder until the script back end lands.
#include "platform/ui/display.h"

namespace platform::ui {
namespace {
std::unique_ptr<Display> g_display;
}
Display& display() {
    return *g_display;
}
void install(std::unique_ptr<Display> d) {
    g_display = std::move(d);
}
}  // namespace platform::ui

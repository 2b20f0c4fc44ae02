// Placeholder until the machine-directory reader lands.
#include "platform/host/machine.h"

namespace platform::machine {
namespace {
Config g_current;
}
void install(const Config& config) {
    g_current = config;
}
const Config& current() {
    return g_current;
}
}  // namespace platform::machine

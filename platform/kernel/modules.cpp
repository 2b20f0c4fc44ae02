// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::modules {
void reset() {}
}  // namespace platform::modules

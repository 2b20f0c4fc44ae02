// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::registry {
void reset() {}
}  // namespace platform::registry

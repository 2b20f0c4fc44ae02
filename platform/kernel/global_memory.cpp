// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::memory {
void reset() {}
}  // namespace platform::memory

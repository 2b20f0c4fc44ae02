// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::dos {
void reset() {}
}  // namespace platform::dos

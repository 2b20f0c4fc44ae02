// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::user {
void reset() {}
}  // namespace platform::user

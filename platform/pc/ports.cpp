// Placeholder until the module lands.
#include "platform/host/system.h"

namespace platform::pc {
void reset() {}
}  // namespace platform::pc

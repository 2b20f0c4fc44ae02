// The reset of the whole emulated machine. It lives at the top of the platform, the one
// module that sees every part it resets.
#include "platform/host/system.h"

#include "platform/host/machine.h"
#include "platform/ui/display.h"

namespace platform {

void reset_system() {
    modules::reset();
    memory::reset();
    user::reset();
    ui::install(nullptr);
    machine::set_current(machine::Config{});
    dos::reset();
    pc::reset();
    registry::reset();
}

}  // namespace platform

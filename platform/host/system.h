// The emulated system as a whole: reset to a fresh boot (tests do this between cases).
#pragma once

namespace platform {

// Forgets every window, class, queued message, module, global block, DOS state, port
// state and registry key, and installs an empty script display and a default machine.
// Defined by the launcher (platform/launcher/system.cpp), above every part it resets.
void reset_system();

// The resets of the single parts, each defined by its module.
namespace modules {
void reset();
}
namespace memory {
void reset();
}
namespace user {
void reset();
}
namespace dos {
void reset();
}
namespace pc {
void reset();
}
namespace registry {
void reset();
}

}  // namespace platform

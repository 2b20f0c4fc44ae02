#include "toolkit/libraries.h"

#include "platform/kernel/modules.h"
#include "toolkit/session.h"

namespace toolkit {

using platform::modules::logged;

void register_libraries() {
    session::reset();
    platform::modules::register_library("MSSHLSTF",
                                        {logged<&session::start_frame>("MSSHLSTF", 6),
                                         logged<&session::toolkit_handle>("MSSHLSTF", 7),
                                         logged<&session::end_shell>("MSSHLSTF", 9),
                                         logged<&session::frame_window>("MSSHLSTF", 11)});
    platform::modules::register_library("MSINSSTF",
                                        {logged<&session::start_install>("MSINSSTF", 67),
                                         logged<&session::end_install>("MSINSSTF", 10)});
    platform::modules::register_library("MSCOMSTF", {});
    platform::modules::register_library("MSDETSTF", {});
}

}  // namespace toolkit

/*
 * Binds the session, install and copier routines to four library names and their numbers, after
 * putting the session back to its start. Each routine goes in wrapped by logged, which repeats the
 * library name of the table it stands in, so the two names must be kept alike.
 */
#include "toolkit/libraries.h"

#include "platform/kernel/modules.h"
#include "toolkit/copier.h"
#include "toolkit/install.h"
#include "toolkit/session.h"

namespace toolkit {

using platform::modules::logged;

void register_libraries() {
    // Drops the started flag, the copy list and the INF and closes the frame, so registering again
    // carries none of them over.
    session::reset();
    platform::modules::register_library("MSSHLSTF",
                                        {logged<&session::start_frame>("MSSHLSTF", 6),
                                         logged<&session::toolkit_handle>("MSSHLSTF", 7),
                                         logged<&session::end_shell>("MSSHLSTF", 9),
                                         logged<&session::frame_window>("MSSHLSTF", 11)});
    platform::modules::register_library(
        "MSINSSTF",
        {logged<&session::start_install>("MSINSSTF", 67),
         logged<&session::end_install>("MSINSSTF", 10), logged<&install::create_dir>("MSINSSTF", 8),
         logged<&copier::copy_files>("MSINSSTF", 35), logged<&install::copy_cost>("MSINSSTF", 49),
         logged<&install::dir_writable>("MSINSSTF", 59)});
    platform::modules::register_library("MSCOMSTF",
                                        {logged<&install::read_inf>("MSCOMSTF", 133),
                                         logged<&install::add_section>("MSCOMSTF", 140)});
    platform::modules::register_library("MSDETSTF", {logged<&install::dir_exists>("MSDETSTF", 6)});
}

}  // namespace toolkit

// The session routines of the shell and install libraries: starting and ending the frame,
// the toolkit's handle, and starting and ending the install library on that frame.
#pragma once

#include "platform/win16/types.h"

namespace toolkit::session {

INT16 start_frame(LPCSTR text);                 // MSSHLSTF 6: 1, or 0 when it cannot start
WORD toolkit_handle();                          // MSSHLSTF 7
void end_shell();                               // MSSHLSTF 9
HWND frame_window();                            // MSSHLSTF 11
INT16 start_install(WORD toolkit, HWND frame);  // MSINSSTF 67: 1, or 0
void end_install();                             // MSINSSTF 10

bool install_started();
void reset();

}  // namespace toolkit::session

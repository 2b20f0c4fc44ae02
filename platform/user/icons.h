// USER's icons and cursors: handles to the icon images of a module's resources, which go
// stale with those resources, and the system's arrow cursor.
#pragma once

#include "platform/kernel/resources.h"
#include "platform/win16/types.h"

namespace platform::user {

// The image an icon handle stands for; false for a destroyed handle or one whose module's
// resources have gone or been loaded again since.
bool icon_image(HICON icon, resources::IconImage& out);

namespace detail {
void reset_icons();
}

}  // namespace platform::user

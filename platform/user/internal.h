// What USER's own files share with each other and with nobody else.
#pragma once

namespace platform::user::detail {

void reset_windows();
void reset_queue();

}  // namespace platform::user::detail

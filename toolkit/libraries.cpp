#include "toolkit/libraries.h"

namespace toolkit {
void register_libraries() {}
}  // namespace toolkit

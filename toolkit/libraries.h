// Registers the toolkit libraries in the platform's module table.
#pragma once

namespace toolkit {

// Installs MSSHLSTF, MSINSSTF, MSCOMSTF and MSDETSTF.
void register_libraries();

}  // namespace toolkit

// The toolkit's diagnostics: a "toolkit" transcript event, and a line on standard error
// when the answers file drives the run (a terminal back end owns the screen).
#pragma once

#include <string>

namespace toolkit {

void report(const std::string& text);

}  // namespace toolkit

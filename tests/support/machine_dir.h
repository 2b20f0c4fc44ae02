// A machine installed on temporary host folders, for tests of DOS and the registry.
#pragma once

#include <filesystem>
#include <map>

#include "platform/host/machine.h"
#include "tests/support/temp_dir.h"

namespace test_support {

// Installs a machine whose drives map the given host folders (letter -> folder), with
// drive current; resets DOS, the registry and SMARTDrive to it.
platform::machine::Config install_drives(const std::map<char, std::filesystem::path>& drives,
                                         char current = 'C');

}  // namespace test_support

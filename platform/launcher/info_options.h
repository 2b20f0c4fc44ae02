// The options a Linux tool answers before it does anything: --help (or -h) and
// --version, each as the only word of the command line. They never start the emulated
// machine.
#pragma once

namespace platform::launcher {

// When the command line is exactly "--help", "-h" or "--version": prints the answer on standard
// output, sets exit_code and returns true. Any other command line returns false.
bool answer_info_option(int argc, char** argv, int& exit_code);

}  // namespace platform::launcher

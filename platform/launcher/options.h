// The command line's options, which come before the words: --drive L=PATH, repeatable,
// maps a drive for this run only. The first word that is no option, or "--", ends them;
// every word from there on is the program's.
#pragma once

#include <string>
#include <vector>

namespace platform::launcher {

struct Options {
    std::vector<std::string> drives;  // "L=PATH" as given, in order
    std::vector<std::string> words;   // the program's command line, word by word
};

// False with error when an option lacks its value.
bool parse_options(int argc, char** argv, Options& out, std::string& error);

}  // namespace platform::launcher

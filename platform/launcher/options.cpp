/*
 * Walks argv once with a single index shared by two loops: the first collects drive mappings until
 * the options end, the second copies the rest unread.
 */
#include "platform/launcher/options.h"

#include <string_view>

namespace platform::launcher {

bool parse_options(int argc, char** argv, Options& out, std::string& error) {
    out = Options{};
    constexpr std::string_view kDrive = "--drive";
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (word == kDrive) {
            if (i + 1 >= argc) {
                error = "--drive needs a mapping after it, such as --drive E=/media/cd";
                return false;
            }
            // The next word is taken as the mapping whatever it is, even "--".
            out.drives.emplace_back(argv[++i]);
        } else if (word.substr(0, kDrive.size() + 1) == "--drive=") {
            // Only the first '=' is cut off: "--drive=E=/cd" gives "E=/cd".
            out.drives.emplace_back(word.substr(kDrive.size() + 1));
        } else {
            break;  // the first of the program's words
        }
    }
    for (; i < argc; ++i) {
        out.words.emplace_back(argv[i]);
    }
    return true;
}

}  // namespace platform::launcher

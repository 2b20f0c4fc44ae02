// The one place where the layers meet: the platform's launcher runs the program's WinMain
// with the toolkit's libraries installed, as Windows would load a program and its DLLs;
// or, for --browse, the collection's browser, a program of its own.
#include "browser/browser.h"
#include "platform/launcher/info_options.h"
#include "platform/launcher/launcher.h"
#include "src/resources/embedded.h"
#include "src/shell/main_window.h"
#include "toolkit/libraries.h"

int main(int argc, char** argv) {
    if (browser::is_browse_command(argc, argv)) {
        return browser::run(argc, argv);
    }
    int code = 0;
    if (platform::launcher::answer_info_option(argc, argv, code)) {
        return code;
    }
    platform::launcher::Program program{WinMain, toolkit::register_libraries, MAIN_ICON_NAME,
                                        clipsetup_res, clipsetup_res_size};
    return platform::launcher::run(argc, argv, program);
}

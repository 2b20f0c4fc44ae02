// The one place where the layers meet: the platform's launcher runs the program's WinMain
// with the toolkit's libraries installed, as Windows would load a program and its DLLs;
// or, for --browse, the collection's browser, a program of its own.
#include "browser/browser.h"
#include "platform/launcher/info_options.h"
#include "platform/launcher/launcher.h"
#include "src/config/install_state.h"
#include "src/resources/embedded.h"
#include "src/shell/main_window.h"
#include "src/shell/sequencer.h"
#include "toolkit/libraries.h"
#include "toolkit/report.h"

namespace {

// The program's destination and the reason its boxes gave, with the copy's figures.
platform::launcher::RunFacts run_facts() {
    platform::launcher::RunFacts facts;
    facts.destination = InstallState.DestDir;
    facts.reason = OutcomeText;
    const toolkit::CopyFigures& copy = toolkit::last_copy();
    facts.copied = copy.ran;
    facts.files_whole = copy.files_whole;
    facts.files_total = copy.files_total;
    facts.bytes_whole = copy.bytes_whole;
    return facts;
}

}  // namespace

int main(int argc, char** argv) {
    if (browser::is_browse_command(argc, argv)) {
        return browser::run(argc, argv);
    }
    int code = 0;
    if (platform::launcher::answer_info_option(argc, argv, code)) {
        return code;
    }
    platform::launcher::Program program{WinMain,       toolkit::register_libraries, MAIN_ICON_NAME,
                                        clipsetup_res, clipsetup_res_size,          run_facts,
                                        RunExitCode};
    return platform::launcher::run(argc, argv, program);
}

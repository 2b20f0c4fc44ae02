/*
 * Answers a command line that asks only for the usage text or the version, by writing a constant
 * string to standard output. The single word is compared, the text printed and flushed, and the
 * status handed back through a reference. A false result leaves both standard output and exit_code
 * untouched, so the caller can go on with a normal start.
 */
#include "platform/launcher/info_options.h"

#include <cstdio>
#include <cstring>

#ifndef CLIPSETUP_VERSION
// Used when the build defines no version. It must be a string literal, because it is joined to its
// neighbours at compile time below.
#define CLIPSETUP_VERSION "0.0.0"
#endif

namespace platform::launcher {

namespace {

// Typed by hand, not built from the launcher's constants: status 103, for one, is kExitTranscript
// in launcher.cpp, so a change there must be repeated here.
const char kUsage[] =
    "Usage: clipsetup [--drive L=PATH ...] [MEDIUM | IMAGE | DOS-PATH] [WORD ...]\n"
    "       clipsetup --browse PATH [--html DIR]\n"
    "       clipsetup -h | --help | --version\n"
    "\n"
    "Installs the Ondrix clip-art collection from a distribution medium: a folder holding\n"
    "an INF file and a clipart sub-folder, given as a host path (it is mounted as a drive)\n"
    "or as a DOS path of the emulated machine. A host path may name a disk image of the\n"
    "medium instead: a floppy image (.img) is mounted read-only as A:, a CD-ROM image\n"
    "(.iso) or a hard-disk image read-only as the first free drive from D:. A name in the\n"
    "working directory (no slash, backslash or drive colon) counts as a host path too.\n"
    "\n"
    "Options (before the words):\n"
    "  --drive L=PATH        map drive L to a host folder or image for this run only, as a\n"
    "                        [drives] line of machine.ini would (PATH relative to the\n"
    "                        working directory; \"L=PATH, readonly\" write-protects it);\n"
    "                        machine.ini is not changed. Repeatable.\n"
    "\n"
    "--browse shows an installed collection (its folder or its dir.fld): in a window on\n"
    "a desktop, else as an HTML gallery whose index.html it prints; --html DIR writes\n"
    "the gallery to DIR.\n"
    "\n"
    "Environment:\n"
    "  CLIPSETUP_HOME        the machine directory (default\n"
    "                        ${XDG_DATA_HOME:-$HOME/.local/share}/clipsetup)\n"
    "  CLIPSETUP_UI          script, tty or gui\n"
    "  CLIPSETUP_ANSWERS     the answers file of an unattended run\n"
    "  CLIPSETUP_TRANSCRIPT  a file every event is appended to, one JSON object a line\n"
    "  CLIPSETUP_RECORD      where an interactive run writes the answers that replay it\n"
    "  CLIPSETUP_SCREENSHOTS a folder for PNG pictures of the emulated screen\n"
    "\n"
    "Exit status: 0 installed, 10 ended by the user before anything was copied,\n"
    "11 the copy was cancelled (the installation is incomplete), 12 the installation\n"
    "failed; 1 or 2 when the program's window cannot be made; 100 answers file,\n"
    "101 machine directory or --drive, 102 no display, 103 transcript, 128+N after\n"
    "signal N. The last line on standard output says the outcome and where the files\n"
    "went.\n"
    "\n"
    "See clipsetup(1).\n";

}  // namespace

bool answer_info_option(int argc, char** argv, int& exit_code) {
    // argc counts the program name too, so "--help x" gives 3 and is not answered here.
    if (argc != 2 || argv[1] == nullptr) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("clipsetup " CLIPSETUP_VERSION "\n", stdout);
    } else {
        return false;
    }
    // Redirected output is normally buffered, so a full disk may show only at the flush; the
    // status is then 1.
    exit_code = std::fflush(stdout) == 0 ? 0 : 1;
    // True even after a failed flush: exit_code alone carries the failure.
    return true;
}

}  // namespace platform::launcher

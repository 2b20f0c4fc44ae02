#include "platform/launcher/launcher.h"
#include "platform/launcher/machine_setup.h"
#include "platform/launcher/options.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos/images/image_volume.h"
#include "platform/dos/medium.h"
#include "platform/host/machine.h"
#include "platform/host/process_exit.h"
#include "platform/host/signals.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/kernel/builtin_programs.h"
#include "platform/kernel/modules.h"
#include "platform/pc/tone.h"
#include "platform/ui/display.h"
#include "platform/ui/screen/render.h"
#include "platform/ui/screen/screenshots.h"
#include "platform/ui/script/script.h"
#include "platform/ui/tty/tty.h"
#ifdef CLIPSETUP_HAVE_SDL2
#include "platform/ui/gui/gui.h"
#endif

namespace fs = std::filesystem;

namespace platform::launcher {

namespace {

// Exit code when the transcript named by CLIPSETUP_TRANSCRIPT cannot be written.
constexpr int kExitTranscript = 103;

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// False when there is none: no variable names one and the working directory, the last
// resort, cannot be read (it was deleted).
bool default_home(fs::path& out, std::string& error) {
    if (const char* xdg = env("XDG_DATA_HOME")) {
        out = fs::path(xdg) / "clipsetup";
        return true;
    }
    if (const char* home = env("HOME")) {
        out = fs::path(home) / ".local" / "share" / "clipsetup";
        return true;
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) {
        error =
            "no machine directory: CLIPSETUP_HOME, XDG_DATA_HOME and HOME are unset, and the "
            "current directory cannot be read: " +
            ec.message();
        return false;
    }
    out = cwd / ".clipsetup";
    return true;
}

fs::path executable_path(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        self = fs::absolute(argv0, ec);
    }
    return self;
}

// The DOS name the program file goes by: the executable's base name cut to 8.3.
std::string dos_program_name(const fs::path& exe) {
    std::string base = exe.stem().string();
    std::string name;
    for (char c : base) {
        if (name.size() == 8) {
            break;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            name += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        }
    }
    if (name.empty()) {
        name = "SETUP";
    }
    return name + ".EXE";
}

// Whether a first word is in the form of a host path: one with a slash, or a plain name
// (no backslash, no drive colon) that something in the working directory bears. Other
// words are DOS paths, or the program's own.
bool host_path_form(const std::string& word) {
    if (word.empty()) {
        return false;
    }
    if (word.find('/') != std::string::npos) {
        return true;
    }
    std::error_code ec;
    return word.find('\\') == std::string::npos && word.find(':') == std::string::npos &&
           fs::exists(word, ec);
}

bool is_host_directory(const std::string& word, fs::path& out) {
    if (!host_path_form(word)) {
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(word, ec)) {
        return false;
    }
    out = fs::weakly_canonical(fs::absolute(word, ec), ec);
    return !ec;
}

// What to say of a file that presents itself as a medium (an image's name or first bytes,
// or the name or content of any other form docs/images.md lists) but cannot be read as
// one: why, rather than passing a host path on to the program as if it were a DOS one.
// Empty for any other file, which is passed on as typed.
std::string image_refusal(const std::string& word, const std::string& reason) {
    if (!dos::images::presents_as_image(word) && dos::medium_kind_of(word).empty() &&
        !dos::named_like_medium(word)) {
        return "";
    }
    return "image file " + text::path_excerpt(word) + " cannot be read: " + reason;
}

// Whether word names a host file that holds a medium: a disk, CD or floppy image or an
// archive of one, told by its content (in a host path's form, as a folder must); floppy
// tells whether it is the medium of a floppy drive. refusal says why a file that looks
// like a medium is none.
bool is_host_image(const std::string& word, fs::path& out, bool& floppy, std::string& refusal) {
    if (!host_path_form(word)) {
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(word, ec)) {
        return false;
    }
    std::string reason;
    if (!dos::open_medium_drive(word, reason, floppy)) {
        refusal = image_refusal(word, reason);
        return false;
    }
    out = fs::weakly_canonical(fs::absolute(word, ec), ec);
    return !ec;
}

// A drive already mapping this host directory, so one folder never gets two letters.
char drive_of(const machine::Config& config, const fs::path& dir) {
    std::error_code ec;
    for (const auto& [letter, drive] : config.drives) {
        if (fs::equivalent(drive.host, dir, ec)) {
            return letter;
        }
    }
    return 0;
}

enum class DisplayKind { script, tty, gui };

#ifdef CLIPSETUP_HAVE_SDL2
constexpr bool kHaveGui = true;
#else
constexpr bool kHaveGui = false;
#endif

// Decides the back end from the environment. The script back end's answers are read and
// checked here, before anything else happens; the terminal is taken over only later, once
// the machine directory is known to be good.
bool choose_display(DisplayKind& kind, bool& by_default, std::unique_ptr<ui::Display>& script,
                    std::string& error, int& code) {
    const char* ui_name = env("CLIPSETUP_UI");
    const char* answers = env("CLIPSETUP_ANSWERS");
    std::string name;
    if (ui_name) {
        name = ui_name;
    } else if (answers) {
        name = "script";
    } else if (kHaveGui && (env("DISPLAY") || env("WAYLAND_DISPLAY"))) {
        name = "gui";
        by_default = true;
    } else if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        name = "tty";
    } else {
        code = kExitNoDisplay;
        error =
            "no display: no desktop (DISPLAY, WAYLAND_DISPLAY) and standard input and output are "
            "not a terminal; set CLIPSETUP_ANSWERS to an answers file, or CLIPSETUP_UI to "
            "script, tty or gui";
        return false;
    }
    if (name == "script") {
        kind = DisplayKind::script;
        code = kExitAnswers;
        // CLIPSETUP_UI=script without a file: every box or dialog finds no answer, and the
        // message says there is no file rather than naming one.
        script = answers ? ui::script::make_script_display(answers, error)
                         : ui::script::make_script_display_from_text("", "", error);
        return script != nullptr;
    }
    if (name == "tty") {
        kind = DisplayKind::tty;
        return true;
    }
    if (name == "gui" && kHaveGui) {
        kind = DisplayKind::gui;
        return true;
    }
    code = kExitNoDisplay;
    if (name == "gui") {
        error = "CLIPSETUP_UI=gui: this build has no desktop window (it was built without SDL2)";
        return false;
    }
    error = "CLIPSETUP_UI=" + text::excerpt(name) +
            ": unknown display back end (use script, tty or gui)";
    return false;
}

// What a run whose terminal cannot be used may do instead.
std::string other_back_ends() {
    std::string out =
        "; set TERM to a terminal type this system knows (such as xterm), or run "
        "unattended with CLIPSETUP_ANSWERS=FILE";
    if (kHaveGui) {
        out += ", or in a window with CLIPSETUP_UI=gui and a desktop (DISPLAY)";
    }
    return out;
}

// Maps the --drive options' drives on the machine just read, over its own.
bool map_option_drives(machine::Config& config, const Options& options, std::string& error) {
    for (const std::string& mapping : options.drives) {
        if (!machine::map_drive(config, mapping, error)) {
            return false;
        }
    }
    return true;
}

// The first word, when it names a host folder or image, becomes the root of the drive
// that holds it. False when it needs a drive and none is free, or when it presents itself
// as an image that the readers refuse.
bool mount_first_word(machine::Config& config, std::vector<std::string>& words,
                      std::string& error) {
    fs::path medium;
    bool floppy = false;
    std::string refusal;
    bool image = !words.empty() && is_host_image(words[0], medium, floppy, refusal);
    if (!refusal.empty()) {
        error = refusal;
        return false;
    }
    if (!image && (words.empty() || !is_host_directory(words[0], medium))) {
        std::error_code ec;
        if (!words.empty() && words[0].find('/') != std::string::npos &&
            !fs::exists(words[0], ec)) {
            // A mistyped medium would otherwise show only as the program's general error.
            std::fprintf(stderr,
                         "clipsetup: %s: no such host folder or image; the program takes it "
                         "as a DOS path\n",
                         text::path_excerpt(words[0]).c_str());
        }
        return true;
    }
    char letter = drive_of(config, medium);
    if (!letter) {
        letter =
            image ? machine::mount_image(config, medium, floppy) : machine::mount(config, medium);
    }
    if (!letter) {
        error = text::path_excerpt(words[0]) + ": no free drive letter to mount it on";
        return false;
    }
    words[0] = std::string(1, letter) + ":\\";
    return true;
}

int finish(int code) {
    // From here a signal takes its default course: the exit event below is the last line.
    signals::uninstall();
    transcript::emit(transcript::Event("exit").num("code", code));
    transcript::close();
    if (transcript::write_failed()) {
        // The run itself went as its code says; only its record is short.
        std::fprintf(stderr, "clipsetup: the transcript %s is incomplete: a write failed\n",
                     text::path_excerpt(transcript::file_path()).c_str());
    }
    return code;
}

// The closing line goes last on standard output, after the terminal is the shell's again.
// A line that cannot be written (a full disk under a redirection) is said on standard
// error; the exit code stays the run's own, as for a short transcript.
void say_outcome(const std::string& line) {
    if (line.empty()) {
        return;
    }
    const bool written = std::fprintf(stdout, "%s\n", line.c_str()) >= 0;
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr,
                     "clipsetup: the closing line could not be written to standard "
                     "output: %s\n",
                     text::message(line).c_str());
    }
}

int fail(int code, const std::string& message) {
    // Messages quote outside text: no control character of it may reach the terminal.
    std::fprintf(stderr, "clipsetup: %s\n", text::message(message).c_str());
    return finish(code);
}

// What a run starts from, read and checked before anything is written, so that a bad
// answers file or machine directory leaves the disk as it was.
struct Start {
    DisplayKind kind = DisplayKind::script;
    bool gui_by_default = false;
    std::unique_ptr<ui::Display> display;  // the script back end's, made at once
    machine::Config config;
    std::vector<std::string> words;  // the command line, a medium it names mounted
    std::string program_file;        // the DOS path GetModuleFileName reports
};

bool machine_home(fs::path& home, std::string& error) {
    if (const char* named = env("CLIPSETUP_HOME")) {
        home = named;
        return true;
    }
    return default_home(home, error);
}

// [program] file, else the executable's own name in its folder, mounted as a drive.
std::string program_file_of(machine::Config& config, const char* argv0) {
    if (config.program_file) {
        return *config.program_file;
    }
    fs::path exe = executable_path(argv0);
    char letter = drive_of(config, exe.parent_path());
    if (!letter) {
        letter = machine::mount(config, exe.parent_path());
    }
    return letter ? std::string(1, letter) + ":\\" + dos_program_name(exe) : dos_program_name(exe);
}

// The back end chosen, the command line, the machine directory read and the medium
// mounted; false with the exit code and message.
bool prepare(int argc, char** argv, Start& start, std::string& error, int& code) {
    if (!choose_display(start.kind, start.gui_by_default, start.display, error, code)) {
        return false;
    }
    code = kExitMachine;
    Options options;
    fs::path home;
    if (!parse_options(argc, argv, options, error) || !machine_home(home, error) ||
        !machine::load(home, start.config, error) ||
        !map_option_drives(start.config, options, error)) {
        return false;
    }
    start.words = options.words;
    if (!mount_first_word(start.config, start.words, error)) {
        return false;
    }
    start.program_file = program_file_of(start.config, argc > 0 ? argv[0] : "clipsetup");
    return true;
}

// The window or the terminal taken over, once the machine directory is known to be good;
// false with the exit code and message.
bool open_display(Start& start, std::string& error, int& code) {
    code = kExitNoDisplay;
    const char* record = env("CLIPSETUP_RECORD");
#ifdef CLIPSETUP_HAVE_SDL2
    if (start.kind == DisplayKind::gui) {
        start.display = ui::gui::make_gui_display(record ? record : "", error);
        if (!start.display) {
            // A desktop that was only guessed from the environment gives way to the
            // terminal; one asked for by name is an error.
            if (!start.gui_by_default || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
                return false;
            }
            start.kind = DisplayKind::tty;
        }
    }
#endif
    if (start.kind == DisplayKind::tty) {
        signals::add_cleanup(ui::tty::restore_terminal_after_signal);
        start.display = ui::tty::make_tty_display(record ? record : "", error);
        if (!start.display) {
            if (!ui::tty::is_record_file_error(error)) {
                error += other_back_ends();
            }
            return false;
        }
        // A terminal cannot play a pitch: every tone is one bell.
        pc::set_tone_listener([](const pc::Tone& tone) {
            if (tone.on) {
                ui::tty::bell();
            }
        });
    }
    return true;
}

// The machine directory's missing files made and the machine installed; false with the
// message.
bool install_machine(const machine::Config& config, std::string& error) {
    if (!machine::create_missing(config, error)) {
        error = "the machine directory " + text::path_excerpt(config.home.string()) + " (" +
                (env("CLIPSETUP_HOME") ? "CLIPSETUP_HOME" : "the default") +
                ") cannot be made: " + error + "; set CLIPSETUP_HOME to a folder you can write";
        return false;
    }
    machine::install(config);
    return true;
}

// The program's WinMain on the command line, and the back end's finish: the exit code.
int run_program(const Program& program, Start& start) {
    std::string cmdline;
    for (size_t i = 0; i < start.words.size(); ++i) {
        cmdline += (i ? " " : "") + text::utf8_to_cp1252(start.words[i]);
    }
    if (const char* shots = env("CLIPSETUP_SCREENSHOTS"); shots && *shots) {
        start.display = ui::screen::with_screenshots(std::move(start.display), shots);
    }
    ui::install(std::move(start.display));
    transcript::emit(transcript::Event("start").str("cmdline", cmdline));
    program.register_libraries();
    HINSTANCE instance = modules::register_program(program.module_name, start.program_file,
                                                   program.resources, program.resources_size);

    std::vector<char> cmd_buffer(cmdline.begin(), cmdline.end());
    cmd_buffer.push_back('\0');
    int code;
    try {
        // Each run emulates a Windows of its own, so there is never an earlier instance.
        code = static_cast<uint16_t>(program.win_main(instance, 0, cmd_buffer.data(), 1));
    } catch (const ProcessExit& e) {
        code = e.task_ended && program.outcome ? program.outcome() : e.code;
    }
    try {
        ui::display().finish(code);
    } catch (const ProcessExit& e) {
        code = e.code;
    }
    return code;
}

// The closing line of standard output, asked while the machine still runs: the
// destination is found on its drives.
std::string closing_line(const Program& program, int code) {
    if (!program.facts) {
        return "";
    }
    const RunFacts facts = program.facts();
    std::string closing = outcome_line(code, facts, host_destination(facts.destination));
    // Without a desktop the browser the installer started wrote a gallery: say where.
    const std::string& gallery = kernel::builtin_gallery();
    if (!closing.empty() && !gallery.empty()) {
        closing += "; its gallery: " + gallery;
    }
    return closing;
}

// A run started with a standard file closed (from cron, from a script) gets /dev/null in
// its place: else the first file the run opens takes that number, and what is meant for
// standard output or error (the closing line, a diagnostic) is written into that file.
void fill_closed_standard_files() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace

int run(int argc, char** argv, const Program& program) {
    fill_closed_standard_files();
    if (const char* path = env("CLIPSETUP_TRANSCRIPT")) {
        std::string error;
        if (!transcript::open_file(path, error)) {
            std::fprintf(stderr, "clipsetup: %s\n", text::message(error).c_str());
            return kExitTranscript;
        }
    }
    // From the first event on, a signal still ends the transcript with its exit event.
    // Our handlers also go in before the terminal library would install its own.
    signals::install();

    Start start;
    std::string error;
    int code = 0;
    if (!prepare(argc, argv, start, error, code)) {
        return fail(code, error);
    }
    ui::screen::set_program_resources(program.resources, program.resources_size);
    if (!open_display(start, error, code)) {
        return fail(code, error);
    }
    if (!install_machine(start.config, error)) {
        ui::tty::restore_terminal();
        return fail(kExitMachine, error);
    }
    code = run_program(program, start);
    const std::string closing = closing_line(program, code);
    ui::install(nullptr);
    pc::set_tone_listener(nullptr);
    ui::tty::restore_terminal();
    say_outcome(closing);
    return finish(code);
}

}  // namespace platform::launcher

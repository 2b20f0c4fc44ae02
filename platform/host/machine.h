// The emulated PC's configuration: machine.ini and reg.dat of the machine directory
// (CLIPSETUP_HOME) read into plain records, with the defaults of a new machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::machine {

// SMARTDrive's read caching of a floppy drive: on, off, off for good (turning it on
// fails), or a status byte of FFh.
enum class Caching { on, off, stuck, ff };

struct Drive {
    char letter = 0;                   // 'A'..'Z'
    std::filesystem::path host;        // absolute
    bool readonly = false;             // ", readonly": every write fails
    std::optional<uint64_t> free_cap;  // [free]: the most free space it reports, bytes
    std::string cwd = "\\";            // [dos] cwd.X: its current directory, "\WORK"
};

struct RegEntry {
    std::string key;  // below HKEY_CLASSES_ROOT, as written: "QXPRO\protocol\StdFileEditing\server"
    std::string value;
};

struct Config {
    std::filesystem::path home;
    uint8_t win_major = 3;
    uint8_t win_minor = 10;
    std::map<char, Drive> drives;  // by upper-case letter
    char current_drive = 'C';
    bool smartdrv_loaded = true;
    std::map<char, Caching> caching;          // 'A', 'B'; a drive not named is on
    std::optional<std::string> program_file;  // [program] file, a DOS path
    // [programs] runner: the host program (absolute path) and its fixed arguments that
    // start a program file which is not a host executable; empty when there is none.
    std::vector<std::string> runner;
    std::vector<std::string> program_path;  // [programs] path: DOS directories, "C:\UTIL"
    // [programs] builtin: whether WinExec starts our native stand-ins for program files
    // it cannot run otherwise.
    bool builtin_programs = true;
    std::vector<RegEntry> registry;
};

// A value of machine.ini with the line it stands on, for messages.
template <typename T>
struct At {
    T value{};
    size_t line = 0;
};

struct MappedDrive {
    Drive drive;
    // A host file, to be read as a disk image (the drive is then read-only): whether it
    // reads as one is the launcher's check.
    bool image = false;
};

struct FreeCap {
    char letter = 0;
    uint64_t bytes = 0;
};

struct StartDir {
    char letter = 0;
    std::string dir;  // as written: "\work"
};

// machine.ini as written: each section's values with their lines, checked as far as the
// host alone can tell. What needs DOS's path rules or a look into a disk image, and the
// entries that name a drive (which may come before [drives]), are checked by the launcher
// (platform/launcher/machine_setup.h) when it makes a Config of it.
struct MachineFile {
    std::string file;  // machine.ini as messages name it
    // [windows]
    uint8_t win_major = 3;
    uint8_t win_minor = 10;
    // [drives] in the order written.
    std::vector<At<MappedDrive>> drives;
    std::vector<At<FreeCap>> free;  // [free]
    // [dos]
    std::optional<At<char>> current;
    std::vector<At<StartDir>> cwd;
    // [smartdrv]
    bool smartdrv_loaded = true;
    std::map<char, Caching> caching;
    // [program] file, as written: a DOS path
    std::optional<At<std::string>> program_file;
    // [programs]
    std::vector<std::string> runner;
    std::optional<At<std::string>> program_path;  // as written, its comment cut
    std::vector<std::string> program_dirs;        // its entries, blanks cut, empty ones left out
    bool builtin_programs = true;
    // The first fault found: reading stopped at its line, so every value above stands on
    // an earlier one. The text is the message without "FILE:LINE: ".
    std::optional<At<std::string>> fault;
};

// The commented machine.ini of a new machine.
const char* default_machine_ini();

// Reads home's machine.ini into out (a missing file reads as the default). False only
// when the file cannot be read: error is "FILE: what is wrong". A fault of its content is
// out.fault. home must be absolute.
bool read_machine_file(const std::filesystem::path& home, MachineFile& out, std::string& error);
// Parses machine.ini's text; relative drive paths are below home, the machine's own
// drive_c counts as a folder while it is missing.
MachineFile parse_machine_file(const std::string& text, const std::filesystem::path& home,
                               const std::string& file);

// Reads home's reg.dat (a missing file reads as empty) into out; on failure error is
// "FILE:LINE: what is wrong" (or "FILE: ..." without a line) and the result is false.
bool read_registry(const std::filesystem::path& home, std::vector<RegEntry>& out,
                   std::string& error);

// A drive's value: a host directory or disk image, relative to base, and ", readonly".
// own_drive_c is a folder that may be missing still (it is created with the machine).
// image tells that the value is a host file, to be opened as a disk image (d is then
// read-only). False with what is wrong in what ("" for a value that names nothing).
bool parse_drive(const std::filesystem::path& base, const std::filesystem::path& own_drive_c,
                 char letter, const std::string& value, Drive& d, bool& image, std::string& what);

// A command line's "L=PATH" split: the drive letter before '=' (0 when there is none) and
// the value after it, blanks cut.
char split_mapping(const std::string& mapping, std::string& value);

// The drive letter of a key ("C", "c"), or 0.
char letter_key(const std::string& key);
// "bad value \"VALUE\" for KEY in [SECTION]: expected EXPECTED", as machine.ini's
// messages say it.
std::string bad_value_message(const std::string& value, const std::string& key,
                              const std::string& section, const std::string& expected);

// Creates what the machine that load() read lacks: machine.ini, reg.dat, and drive_c/
// when one of its drives maps it. Call after load, with its result.
bool create_missing(const Config& config, std::string& error);

// Maps a host directory as the first free drive letter from D:; returns the letter, or 0
// when every letter is taken.
char mount(Config& config, const std::filesystem::path& host_dir);
// Maps a disk image, write-protected: a floppy as A:, or B: when A: is taken, so that
// programs meet it in a floppy drive; anything else (or a floppy with both taken) as the
// first free letter from D:. The letter, or 0 when none is free.
char mount_image(Config& config, const std::filesystem::path& image, bool floppy);

// The configuration of the running machine, as the parts above DOS read it (KERNEL's
// version and WinExec, the multiplex interrupt, the registration database).
const Config& current();
void set_current(const Config& config);
// Makes config the running machine: set_current, DOS booted with its drives, the PC and
// the registration database reset to it. Defined by the launcher
// (platform/launcher/machine_setup.cpp), above every part it resets.
void install(const Config& config);

}  // namespace platform::machine

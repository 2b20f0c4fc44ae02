// The emulated PC's configuration: machine.ini and reg.dat of the machine directory
// (CLIPSETUP_HOME), read and validated, with the defaults of a new machine.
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

// The commented machine.ini of a new machine.
const char* default_machine_ini();

// Reads CLIPSETUP_HOME's machine.ini and reg.dat; a missing file counts as its default
// (and a missing default drive folder as created). Writes nothing. On failure, error is
// "FILE:LINE: what is wrong" (or "FILE: ..." without a line) and the result is false.
bool load(const std::filesystem::path& home, Config& out, std::string& error);

// Creates what the machine that load() read lacks: machine.ini, reg.dat, and drive_c/
// when one of its drives maps it. Call after load, with its result.
bool create_missing(const Config& config, std::string& error);

// Maps a drive for this run only, from a command line's "L=PATH" (PATH relative to the
// working directory, a host folder or image, optionally ", readonly"), as a [drives]
// line would; it replaces what machine.ini maps there. Nothing is written. False with
// error saying what is wrong.
bool map_drive(Config& config, const std::string& mapping, std::string& error);

// Maps a host directory as the first free drive letter from D:; returns the letter, or 0
// when every letter is taken.
char mount(Config& config, const std::filesystem::path& host_dir);
// Maps a disk image, write-protected: a floppy as A:, or B: when A: is taken, so that
// programs meet it in a floppy drive; anything else (or a floppy with both taken) as the
// first free letter from D:. The letter, or 0 when none is free.
char mount_image(Config& config, const std::filesystem::path& image, bool floppy);

// The configuration of the running machine. install() also resets the emulated DOS,
// SMARTDrive and registration database to it.
void install(const Config& config);
const Config& current();

}  // namespace platform::machine

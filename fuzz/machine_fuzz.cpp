// machine.ini and reg.dat of a machine directory: the input is machine.ini, then, after a
// line "%%", reg.dat (absent without that line). A directory either loads into a machine
// that boots, with every current directory and registry key usable, or is refused with a
// message naming the file.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fuzz/fixture.h"
#include "platform/dos/dos.h"
#include "platform/host/system.h"
#include "platform/host/text.h"
#include "platform/launcher/machine_setup.h"
#include "platform/regdb/regdb.h"

namespace fs = std::filesystem;
namespace machine = platform::machine;

namespace {

// The folder tree is built on the first call and kept for every later input, so a run rewrites
// just machine.ini and reg.dat in it. The system reset sits in the same initializer and so happens
// once, before the first load.
const fs::path& home() {
    static const fs::path h = [] {
        fs::path p = fuzz::temp_folder();
        fs::create_directories(p / "drive_c" / "WORK" / "SUB");
        fs::create_directories(p / "other" / "DISK1");
        std::ofstream(p / "drive_c" / "FILE.TXT") << "x";
        platform::reset_system();
        return p;
    }();
    return h;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// load reads them.
void write(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view ini = input;
    std::string_view reg;
    bool has_reg = true;
    // The newline before "%%" belongs to machine.ini: "a\n%%\nb" gives cut 1, ini "a\n" and reg
    // "b". A separator on the very first line has no newline before it and is matched apart.
    size_t cut = input.find("\n%%\n");
    if (input.substr(0, 3) == "%%\n") {
        ini = {};
        reg = input.substr(3);
    } else if (cut != std::string_view::npos) {
        ini = input.substr(0, cut + 1);
        reg = input.substr(cut + 4);
    } else {
        has_reg = false;
    }
    write(home() / "machine.ini", ini);
    std::error_code ec;
    // The folder outlives the input, so a reg.dat of an earlier one would otherwise be loaded
    // here.
    fs::remove(home() / "reg.dat", ec);
    if (has_reg) {
        write(home() / "reg.dat", reg);
    }

    machine::Config config;
    std::string error;
    if (!machine::load(home(), config, error)) {
        // rfind from position 0 matches only at the start, so the message must begin with the full
        // path and a colon.
        FUZZ_CHECK(error.rfind((home() / "machine.ini").string() + ":", 0) == 0 ||
                       error.rfind((home() / "reg.dat").string() + ":", 0) == 0,
                   error);
        return 0;
    }
    FUZZ_CHECK(config.drives.empty() || config.drives.count(config.current_drive),
               "the current drive is not a drive");
    for (const auto& [letter, drive] : config.drives) {
        FUZZ_CHECK(letter >= 'A' && letter <= 'Z' && drive.letter == letter, "a bad letter");
        // 64 characters with the leading backslash leave 63 and a terminating NUL, which just fill
        // the buffer read back below.
        FUZZ_CHECK(!drive.cwd.empty() && drive.cwd[0] == '\\' && drive.cwd.size() <= 64, drive.cwd);
    }
    machine::install(config);

    // Each drive starts where machine.ini says, and DOS can tell it.
    for (const auto& [letter, drive] : config.drives) {
        if (!fs::is_directory(drive.host, ec)) {
            continue;
        }
        char buf[64];
        // Drives count from 1 for A, so C is 3. The path comes back without its leading backslash,
        // which the comparison adds.
        WORD err = DosGetCurrentDir(static_cast<BYTE>(letter - 'A' + 1), buf);
        FUZZ_CHECK(err == 0, "drive " + std::string(1, letter) + ": no current directory");
        FUZZ_CHECK("\\" + std::string(buf) == drive.cwd, drive.cwd + " read back as " + buf);
    }

    // Every key reg.dat gave is there with the value of its last line.
    std::map<std::string, std::string> expected;
    for (const machine::RegEntry& e : config.registry) {
        std::string folded;
        for (char c : e.key) {
            folded += platform::text::fold(c);
        }
        // Keys differing only by case fold to one entry, and a later line overwrites an earlier
        // one.
        expected[folded] = e.value;
    }
    for (const machine::RegEntry& e : config.registry) {
        HKEY key = 0;
        LONG r = RegOpenKey(HKEY_CLASSES_ROOT, e.key.c_str(), &key);
        FUZZ_CHECK(r == ERROR_SUCCESS, "key " + e.key + " does not open");
        RegCloseKey(key);
        char value[256];
        LONG cb = sizeof value;
        r = RegQueryValue(HKEY_CLASSES_ROOT, e.key.c_str(), value, &cb);
        FUZZ_CHECK(r == ERROR_SUCCESS, "key " + e.key + " has no value");
        std::string folded;
        for (char c : e.key) {
            folded += platform::text::fold(c);
        }
        // The buffer holds 255 characters and a NUL, so a value of 300 is expected back as its
        // first 255. cb counts the NUL, hence cb - 1.
        std::string want = expected[folded].substr(0, sizeof value - 1);
        FUZZ_CHECK(std::string(value, static_cast<size_t>(cb - 1)) == want,
                   "key " + e.key + " reads " + value + ", not " + want);
    }
    return 0;
}

// The program's path utilities over any text: the input is a current directory for C:,
// a directory and a name (one a line). Every result stays inside the buffer the program
// gives it, and a relative directory is taken from the drive's current directory.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fixture.h"
#include "platform/dos/dos.h"
#include "src/config/destination.h"
#include "src/support/paths.h"

namespace {

// A buffer of exactly the size the program's callers give, so that a write past it is
// seen by the sanitizer rather than lost in a larger one.
std::unique_ptr<char[]> buffer(size_t size) {
    auto b = std::make_unique<char[]>(size);
    std::memset(b.get(), 0x55, size);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::install_machine();
    std::vector<std::string> in = fuzz::fields(data, size, 3);
    const char* dir = in[1].c_str();
    const char* name = in[2].c_str();
    DosSetCurrentDir(in[0].c_str());

    auto d = buffer(DIR_PART_MAX + 1);
    auto n = buffer(NAME_PART_SIZE);
    auto e = buffer(EXT_PART_SIZE);
    PathSplit(dir, d.get(), n.get(), e.get());
    FUZZ_CHECK(std::strlen(d.get()) <= DIR_PART_MAX, "directory part too long");
    FUZZ_CHECK(std::strlen(n.get()) < NAME_PART_SIZE, "name part too long");
    FUZZ_CHECK(std::strlen(e.get()) < EXT_PART_SIZE, "extension part too long");
    // The directory part is where the path starts, so joining it back is a prefix.
    FUZZ_CHECK(std::strncmp(d.get(), dir, std::strlen(d.get())) == 0, d.get());

    BYTE drive = DosGetCurrentDrive();
    auto full = buffer(FULL_PATH_SIZE);
    FUZZ_CHECK(PathMakeFull(full.get(), dir, name) == full.get(), "another buffer returned");
    FUZZ_CHECK(std::strlen(full.get()) < FULL_PATH_SIZE, "full path too long");
    FUZZ_CHECK(DosGetCurrentDrive() == drive, "the current drive moved");
    bool relative = dir[0] != '\\' && !(dir[0] != '\0' && dir[1] == ':');
    char cwd[64];
    if (relative && DosGetCurrentDir(0, cwd) == 0) {
        std::string base = std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
        if (cwd[0] != '\0') {
            base += '\\';
        }
        FUZZ_CHECK(std::string(full.get()).rfind(base, 0) == 0,
                   std::string(dir) + " became " + full.get() + ", not below " + base);
    }

    LPSTR joined = PathJoin(dir, name);
    size_t len = std::strlen(joined);
    FUZZ_CHECK(joined == PathJoinBuf && len < PATHJOIN_SIZE, "joined path too long");
    std::string want = dir;
    if (want.empty() || want.back() != '\\') {
        want += '\\';
    }
    want += name;
    FUZZ_CHECK(want.compare(0, len, joined) == 0, want + " joined as " + joined);
    FUZZ_CHECK(len == want.size() || len == PATHJOIN_SIZE - 1, "joined path cut short");
    return 0;
}

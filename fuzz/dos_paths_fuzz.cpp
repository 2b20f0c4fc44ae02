// DOS paths as a program or a medium gives them: the input is a current directory to
// change to, then a path (one a line). Whatever resolves names a host file inside its
// drive's folder, in canonical form, and resolves again to the same file.
#include <string>

#include "fuzz/fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"

namespace fs = std::filesystem;
using namespace platform::dos;

namespace {

void check(const std::string& path, const Resolved& r) {
    const fs::path& root = detail::drive(r.drive)->root;
    FUZZ_CHECK(!root.empty(), path + " resolved on a drive that is gone");
    FUZZ_CHECK(fuzz::inside(root, r.host), path + " left its drive: " + r.host.string());
    std::string expect = std::string(1, r.drive) + ":\\";
    for (size_t i = 0; i < r.components.size(); ++i) {
        std::string canon;
        FUZZ_CHECK(canonical_component(r.components[i], canon) && canon == r.components[i],
                   path + " has the component " + r.components[i]);
        expect += (i ? "\\" : "") + r.components[i];
    }
    FUZZ_CHECK(r.dos_path == expect, path + " became " + r.dos_path);
    if (r.exists) {
        Resolved again;
        FUZZ_CHECK(resolve(r.dos_path, again) == 0 && again.host == r.host,
                   r.dos_path + " does not resolve again to " + r.host.string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::install_machine();
    std::vector<std::string> in = fuzz::fields(data, size, 2);
    const std::string& cwd = in[0];
    const std::string& path = in[1];

    if (DosSetCurrentDir(cwd.c_str()) == 0) {
        char buf[64];
        FUZZ_CHECK(DosGetCurrentDir(0, buf) == 0, cwd + " cannot be read back");
    }
    Resolved r;
    WORD err = resolve(path, r);
    FUZZ_CHECK(err == 0 || err == DOSERR_FILE_NOT_FOUND || err == DOSERR_PATH_NOT_FOUND,
               path + ": error " + std::to_string(err));
    if (err == 0) {
        FUZZ_CHECK(r.exists, path);
        check(path, r);
    }
    Resolved c;
    WORD cerr = resolve_for_create(path, c);
    if (cerr == 0) {
        check(path, c);
        FUZZ_CHECK(c.exists || err != 0, path + " exists for one and not for the other");
        FUZZ_CHECK(!c.exists || (err == 0 && c.host == r.host), path);
    }
    Resolved on;
    if (resolve_on(fuzz::tree() / "c", path, on) == 0) {
        FUZZ_CHECK(fuzz::inside(fuzz::tree() / "c", on.host), path + " left the folder");
    }
    return 0;
}

// The descriptions and headers of the media's other forms, as our own code parses them:
// the first byte picks the reader, the rest is its input. 0: a cue sheet; 1: a cdrdao
// table of contents; 2: a Nero image's tail (the next 8 bytes give how much of the image
// lies before it); 3: an ImageDisk image; 4: a CopyQM image; 5: any file's first bytes,
// told apart by kind; 6: a zip or 7z archive, opened as a drive and read through.
// Whatever comes in, each gives a result within its input or a reason, never a name
// outside the description's folder or the archive's root, never a track past the image.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fixture.h"
#include "platform/dos/dos.h"
#include "platform/dos/images/cd_sheets.h"
#include "platform/dos/images/floppy_formats.h"
#include "platform/dos/images/medium_kind.h"
#include "platform/dos/medium.h"

using namespace platform::dos;
using namespace platform::dos::images;

namespace {

void check_track(bool ok, const DataTrack& t, const std::string& reason, bool named) {
    if (!ok) {
        FUZZ_CHECK(!reason.empty(), "refused without a reason");
        return;
    }
    FUZZ_CHECK(!named || !t.file.empty(), "a track in no file");
    FUZZ_CHECK(t.file.find('/') == std::string::npos && t.file.find('\\') == std::string::npos &&
                   t.file != ".." && t.file != ".",
               "a file outside the description's folder: " + t.file);
    uint32_t bytes = sector_bytes(t.format);
    FUZZ_CHECK(bytes == 2048 || bytes == 2336 || bytes == 2352, "a sector size of no CD");
    FUZZ_CHECK(data_offset(t.format) + 2048 <= bytes, "user data past the sector");
}

// Every file of the drive reads to its size, or fails; every name is a DOS name.
void walk(Drive& d, const DosPath& dir, size_t depth, size_t& budget) {
    std::vector<Entry> entries;
    FUZZ_CHECK(d.list(dir, entries) == 0, "a listed folder does not list");
    for (const Entry& e : entries) {
        if (budget-- == 0) {
            return;
        }
        std::string canon;
        FUZZ_CHECK(canonical_component(e.name, canon) && canon == e.name,
                   "a name DOS cannot spell: " + e.name);
        DosPath p = dir;
        p.push_back(e.name);
        if (e.directory) {
            FUZZ_CHECK(depth < 40, "folders too deep");
            walk(d, p, depth + 1, budget);
            continue;
        }
        std::unique_ptr<File> f;
        FUZZ_CHECK(d.open(p, DOS_OPEN_READ, f) == 0, "a listed file does not open");
        char buf[4096];
        uint64_t at = 0;
        long got;
        while ((got = f->read_at(at, buf, sizeof buf)) > 0) {
            at += static_cast<uint64_t>(got);
        }
        FUZZ_CHECK(got < 0 || at == f->size(), "a file read short of its size");
    }
}

void archive(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = fuzz::temp_folder();
    std::filesystem::path file = dir / "input.zip";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "no input file");
    FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size), "input not written");
    ::close(fd);
    std::string reason;
    bool floppy = false;
    std::unique_ptr<Drive> d = open_medium_drive(file, reason, floppy);
    if (!d) {
        FUZZ_CHECK(!reason.empty(), "refused without a reason");
        return;
    }
    FUZZ_CHECK(d->readonly(), "a writable medium");
    size_t budget = 2000;
    walk(*d, {}, 0, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    DataTrack t;
    std::string reason;
    switch (data[0] % 7) {
        case 0:
            check_track(parse_cue(in, t, reason), t, reason, true);
            break;
        case 1:
            check_track(parse_toc(in, t, reason), t, reason, true);
            break;
        case 2: {
            uint64_t before = 0;
            if (in.size() >= 8) {
                std::memcpy(&before, in.data(), 8);
                before %= uint64_t{1} << 40;
                in.remove_prefix(8);
            }
            uint64_t image = before + in.size();
            bool ok = parse_nrg(in, image, t, reason);
            check_track(ok, t, reason, false);
            if (ok) {
                FUZZ_CHECK(t.offset <= image && t.length <= image - t.offset,
                           "a track past the image");
                FUZZ_CHECK(t.length % sector_bytes(t.format) == 0, "a track of part sectors");
            }
            break;
        }
        case 3:
            FUZZ_CHECK(check_imd(in, reason) || !reason.empty(), "refused without a reason");
            break;
        case 4:
            FUZZ_CHECK(check_copyqm(in, reason) || !reason.empty(), "refused without a reason");
            break;
        case 5: {
            std::string looks;
            MediumKind k = medium_kind(in, in, in.size(), looks);
            FUZZ_CHECK((k == MediumKind::none) != looks.empty(), "a kind and a look at once");
            break;
        }
        case 6:
            archive(data + 1, size - 1);
            break;
    }
    return 0;
}

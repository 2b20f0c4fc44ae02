// Disk images from outside: the input is a whole image file (FAT12, FAT16, with or without
// an MBR, or ISO 9660). Whatever it holds, opening it ends with a volume or a reason; every
// directory of the volume lists names DOS can spell, each found again by lookup; every
// file reads to exactly its size or fails with EIO, and every byte read is the image's
// own byte at the place the file's extents give, never one from outside the image.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/fixture.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/images/image_volume.h"

using namespace platform::dos::images;

namespace {

void check_file(const ImageVolume& v, NodeId id, const uint8_t* data, size_t size) {
    const ImageEntry& e = v.entry(id);
    std::vector<Extent> runs = v.runs(id);
    uint64_t covered = 0;
    for (const Extent& r : runs) {
        FUZZ_CHECK(r.file_offset == covered, e.name + ": extents out of order");
        FUZZ_CHECK(r.length > 0, e.name + ": an empty extent");
        FUZZ_CHECK(r.image_offset + r.length <= size, e.name + ": an extent past the image");
        covered += r.length;
    }
    char one;
    if (v.damaged(id)) {
        FUZZ_CHECK(v.read(id, 0, &one, 1) == -EIO, e.name + ": a damaged file read");
        FUZZ_CHECK(runs.empty() && !v.contiguous_extent(id), e.name + ": damaged extents");
        return;
    }
    std::vector<uint8_t> got(e.size);
    uint64_t at = 0;
    // Reads of an odd size, so that they cross extents.
    while (at < e.size) {
        ssize_t n = v.read(id, at, got.data() + at, 1531);
        FUZZ_CHECK(n > 0, e.name + ": a sound file's read failed or ended short");
        at += static_cast<uint64_t>(n);
    }
    FUZZ_CHECK(v.read(id, e.size, &one, 1) == 0, e.name + ": a read past the end");
    FUZZ_CHECK(covered == e.size, e.name + ": extents that do not cover the file");
    for (const Extent& r : runs) {
        FUZZ_CHECK(std::memcmp(got.data() + r.file_offset, data + r.image_offset, r.length) == 0,
                   e.name + ": bytes from somewhere else");
    }
    std::optional<uint64_t> start = v.contiguous_extent(id);
    FUZZ_CHECK(start.has_value() == (runs.size() <= 1), e.name + ": contiguous or not?");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("image", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "no memory file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "the image could not be written");
        done += static_cast<size_t>(n);
    }
    std::string reason;
    std::unique_ptr<ImageVolume> v = open_image(fd, reason);
    close(fd);
    if (!v) {
        FUZZ_CHECK(!reason.empty(), "refused without a reason");
        return 0;
    }
    FUZZ_CHECK(v->allocation().free_clusters == 0, "free space on a read-only medium");
    FUZZ_CHECK(v->node_count() <= max_entries + 1, "too many entries");
    std::deque<NodeId> dirs{root_node};
    size_t seen = 1;
    while (!dirs.empty()) {
        NodeId dir = dirs.front();
        dirs.pop_front();
        std::vector<NodeId> kids;
        int err = v->list(dir, kids);
        if (err) {
            FUZZ_CHECK(err == -EIO && v->damaged(dir), "a listing failed on a sound directory");
            continue;
        }
        for (NodeId id : kids) {
            FUZZ_CHECK(++seen <= v->node_count(), "the tree does not end");
            const ImageEntry& e = v->entry(id);
            std::string canon;
            FUZZ_CHECK(platform::dos::canonical_component(e.name, canon) && canon == e.name,
                       "a name DOS cannot spell: " + e.name);
            NodeId again;
            FUZZ_CHECK(v->lookup(dir, e.name, again) == 0 && again == id, e.name + " not found");
            if (e.directory()) {
                FUZZ_CHECK(e.size == 0, e.name + ": a directory with a size");
                dirs.push_back(id);
            } else {
                check_file(*v, id, data, size);
            }
        }
    }
    return 0;
}

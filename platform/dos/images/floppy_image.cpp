#include "platform/dos/images/floppy_image.h"

#include <libdsk.h>

#include <mutex>
#include <vector>

namespace platform::dos::images {

namespace {

// libdsk reports long operations on the terminal; ours is the DOS screen.
void no_report(const char*) {}
void no_report_end() {}

struct DskCloser {
    void operator()(DSK_PDRIVER d) const { dsk_close(&d); }
};

std::string library_reason(dsk_err_t err) {
    const char* text = dsk_strerror(err);
    return std::string("libdsk cannot read it: ") + (text ? text : "unknown error");
}

}  // namespace

std::shared_ptr<ImageSource> decode_floppy(const std::filesystem::path& path, const char* driver,
                                           std::string& reason) {
    static std::once_flag once;
    std::call_once(once, [] { dsk_reportfunc_set(no_report, no_report_end); });
    reason.clear();
    DSK_PDRIVER raw = nullptr;
    // No compression layer: it would unpack a compressed image into a temporary file.
    dsk_err_t err = dsk_open(&raw, path.c_str(), driver, nullptr);
    if (err != DSK_ERR_OK || !raw) {
        reason = library_reason(err);
        return nullptr;
    }
    std::unique_ptr<dsk_driver, DskCloser> dsk(raw);
    DSK_GEOMETRY geom{};
    err = dsk_getgeom(dsk.get(), &geom);
    if (err != DSK_ERR_OK) {
        reason = "libdsk finds no DOS disk layout in it (" + library_reason(err) + ")";
        return nullptr;
    }
    uint64_t sector = geom.dg_secsize;
    uint64_t sectors = uint64_t{geom.dg_cylinders} * geom.dg_heads * geom.dg_sectors;
    if (sector < 128 || sector > 4096 || sectors == 0 || sectors * sector > max_floppy_bytes) {
        reason = "its layout is not a floppy's";
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(sectors * sector));
    std::vector<bool> bad(static_cast<size_t>(sectors), false);
    size_t unreadable = 0;
    for (uint64_t s = 0; s < sectors; ++s) {
        err = dsk_lread(dsk.get(), &geom, bytes.data() + s * sector, static_cast<dsk_lsect_t>(s));
        if (err != DSK_ERR_OK) {
            bad[static_cast<size_t>(s)] = true;
            ++unreadable;
        }
    }
    if (unreadable == sectors) {
        reason = "libdsk cannot read any of its sectors";
        return nullptr;
    }
    return memory_source(std::move(bytes), std::move(bad), static_cast<uint32_t>(sector));
}

}  // namespace platform::dos::images

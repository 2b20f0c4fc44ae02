/*
 * Decodes a floppy image with libdsk in a forked child, so that a crash or hang in the library
 * costs only that child. decode_floppy runs the checks on the file first, then shares a memory
 * file with the child, which decode_into fills with a header, the sectors and their flags. The
 * parent waits with a time limit, checks the header again and copies the sectors into a memory
 * source. Each failure comes back as a null pointer with a reason.
 */
#include "platform/dos/images/floppy_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

// libdsk.h uses size_t without including what defines it.
#include <libdsk.h>

#include "platform/dos/images/floppy_formats.h"
#include "platform/dos/images/image_volume.h"
#include "platform/host/eintr.h"

namespace platform::dos::images {

namespace {

constexpr int kChildSeconds = 10;
// Must stay larger than Result. For 2880 sectors of 512 bytes the flags start at 4096 + 1474560 =
// 1478656.
constexpr size_t kDataAt = 4096;  // where the sectors start in the child's result

// What the child hands back, at the start of the shared memory file; the sectors follow
// at kDataAt, then one byte a sector: 1 for one libdsk could not read.
struct Result {
    uint32_t ok;
    uint32_t sector;
    uint64_t sectors;
    char reason[256];
};

// Goes on after a short write until all n bytes are out; a write of 0 bytes counts as failure, so
// the loop cannot spin. Writing at explicit offsets lets the header go in after the sectors.
bool write_all(int fd, uint64_t offset, const void* buf, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t put = retry_eintr([&] { return ::pwrite(fd, p, n, static_cast<off_t>(offset)); });
        if (put <= 0) {
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        offset += static_cast<uint64_t>(put);
    }
    return true;
}

// libdsk reports long operations on the terminal; ours is the DOS screen.
void no_report(const char*) {}
void no_report_end() {}

std::string library_reason(dsk_err_t err) {
    if (err == DSK_ERR_SYSERR) {
        return "libdsk cannot read it to its end (is it cut short?)";
    }
    const char* text = dsk_strerror(err);
    return std::string("libdsk cannot read it: ") + (text ? text : "unknown error");
}

// The child's work: decode with libdsk and write the result into out.
void decode_into(int out, const char* path, const char* driver) {
    Result r{};
    // ok stays 0, which tells the parent to read the reason. Since r starts zeroed and the copy
    // stops one byte short, a long reason is cut but still terminated.
    auto fail = [&](const std::string& why) {
        std::strncpy(r.reason, why.c_str(), sizeof r.reason - 1);
        write_all(out, 0, &r, sizeof r);
    };
    dsk_reportfunc_set(no_report, no_report_end);
    DSK_PDRIVER dsk = nullptr;
    // No compression layer: it would unpack a compressed image into a temporary file.
    dsk_err_t err = dsk_open(&dsk, path, driver, nullptr);
    if (err != DSK_ERR_OK || !dsk) {
        return fail(library_reason(err));
    }
    DSK_GEOMETRY geom{};
    err = dsk_getgeom(dsk, &geom);
    uint64_t sector = geom.dg_secsize;
    uint64_t sectors = uint64_t{geom.dg_cylinders} * geom.dg_heads * geom.dg_sectors;
    if (err != DSK_ERR_OK) {
        dsk_close(&dsk);
        return fail("libdsk finds no DOS disk layout in it");
    }
    if (sector < 128 || sector > 4096 || sectors == 0 || sectors * sector > max_floppy_bytes) {
        dsk_close(&dsk);
        return fail("its layout is not a floppy's");
    }
    std::vector<uint8_t> buf(static_cast<size_t>(sector));
    std::vector<uint8_t> bad(static_cast<size_t>(sectors), 0);
    for (uint64_t s = 0; s < sectors; ++s) {
        if (dsk_lread(dsk, &geom, buf.data(), static_cast<dsk_lsect_t>(s)) != DSK_ERR_OK) {
            bad[static_cast<size_t>(s)] = 1;
            // A failed read may leave part of this sector or the one before in the buffer, so it
            // is cleared; the sector keeps its place, filled with zeros and flagged.
            std::memset(buf.data(), 0, buf.size());
        }
        write_all(out, kDataAt + s * sector, buf.data(), buf.size());
    }
    dsk_close(&dsk);
    write_all(out, kDataAt + sectors * sector, bad.data(), bad.size());
    // ok is set only now, so the header that announces success is written after the sectors and
    // flags it describes.
    r.ok = 1;
    r.sector = static_cast<uint32_t>(sector);
    r.sectors = sectors;
    write_all(out, 0, &r, sizeof r);
}

// Waits for the child, killing it once its time is up; whether it ended by itself.
bool wait_for(pid_t child) {
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        pid_t got = retry_eintr([&] { return ::waitpid(child, &status, WNOHANG); });
        if (got == child) {
            // Death by a signal counts as failure. A child that reported a reason through fail
            // also exits with 0, so true does not mean that the image was decoded.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (got < 0) {
            return false;
        }
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Only whole seconds are compared, so the limit falls between 9 and 10 seconds: a start at
        // 5.9 is cut off at 15.0, after 9.1.
        if (now.tv_sec - start.tv_sec >= kChildSeconds) {
            ::kill(child, SIGKILL);
            // The killed child must still be waited for, or it would remain as a zombie.
            retry_eintr([&] { return ::waitpid(child, &status, 0); });
            return false;
        }
        struct timespec nap = {0, 1000000};
        ::nanosleep(&nap, nullptr);
    }
}

// The checks of our own, on the whole file.
bool precheck(const std::filesystem::path& path, MediumKind kind, std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        reason = "it cannot be opened";
        return false;
    }
    // Tested before the buffer is allocated, so the file's size cannot demand unlimited memory.
    // The margin of two leaves room for headers, maps and comments around the sectors.
    if (static_cast<uint64_t>(st.st_size) > 2 * max_floppy_bytes) {
        ::close(fd);
        reason = "it is larger than any floppy image";
        return false;
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    bool read = detail::read_exact(fd, 0, bytes.data(), bytes.size());
    ::close(fd);
    if (!read) {
        reason = "it cannot be read";
        return false;
    }
    if (kind == MediumKind::imd) {
        return check_imd(bytes, reason);
    }
    if (kind == MediumKind::copyqm) {
        return check_copyqm(bytes, reason);
    }
    // The other kinds get no look at their structure here, only at their size and whether they can
    // be read.
    return true;
}

}  // namespace

std::shared_ptr<ImageSource> decode_floppy(const std::filesystem::path& path, MediumKind kind,
                                           std::string& reason) {
    reason.clear();
    const char* driver = libdsk_driver(kind);
    if (!driver) {
        reason = "libdsk does not read it";
        return nullptr;
    }
    if (!precheck(path, kind, reason)) {
        return nullptr;
    }
    // The child inherits this descriptor through fork, so both processes use the same file;
    // close-on-exec matters only if a program is executed.
    int out = ::memfd_create("clipsetup-floppy", MFD_CLOEXEC);
    if (out < 0) {
        reason = "no memory to decode it in";
        return nullptr;
    }
    std::string name = path.string();
    pid_t child = ::fork();
    if (child == 0) {
        // An empty driver name becomes null, which leaves libdsk to detect the format. The child
        // then leaves by _exit, which skips the exit handlers and buffered output copied from the
        // parent.
        decode_into(out, name.c_str(), *driver ? driver : nullptr);
        ::_exit(0);
    }
    // A failed fork must not reach wait_for: waitpid takes -1 as any child, and kill takes it as
    // every process it may signal.
    bool ended = child > 0 && wait_for(child);
    Result r{};
    if (!ended || !detail::read_exact(out, 0, &r, sizeof r)) {
        ::close(out);
        reason =
            child < 0 ? "it cannot be decoded here" : "libdsk failed on it: the image is damaged";
        return nullptr;
    }
    if (!r.ok) {
        ::close(out);
        r.reason[sizeof r.reason - 1] = '\0';
        reason = r.reason;
        return nullptr;
    }
    // The header was written by a process that ran the library on the image, so its numbers are
    // checked again before they size any buffer. Dividing the limit avoids a product that could
    // overflow, and the sector size is known not to be 0 by then.
    if (r.sector < 128 || r.sector > 4096 || r.sectors == 0 ||
        r.sectors > max_floppy_bytes / r.sector) {
        ::close(out);
        reason = "libdsk failed on it: the image is damaged";
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(r.sectors * r.sector));
    std::vector<uint8_t> flags(static_cast<size_t>(r.sectors));
    bool got = detail::read_exact(out, kDataAt, bytes.data(), bytes.size()) &&
               detail::read_exact(out, kDataAt + bytes.size(), flags.data(), flags.size());
    ::close(out);
    if (!got) {
        reason = "libdsk failed on it: the image is damaged";
        return nullptr;
    }
    std::vector<bool> bad(flags.size());
    size_t unreadable = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        bad[i] = flags[i] != 0;
        unreadable += bad[i];
    }
    // Some bad sectors are accepted and passed on as flags; only an image without a single
    // readable one is refused. The list cannot be empty, as zero sectors were refused above.
    if (unreadable == flags.size()) {
        reason = "libdsk cannot read any of its sectors";
        return nullptr;
    }
    return memory_source(std::move(bytes), std::move(bad), r.sector);
}

}  // namespace platform::dos::images

/*
 * Turns a host file into a drive in two steps: kind_of reads up to 64 KB from each end and has
 * medium_kind judge them, then open_kind passes the file to the reader for that kind. Opening by
 * path and by descriptor meet in open_on, which resets the outputs first. Disk images, CD images
 * and decoded floppies become an ImageVolume and go through volume_drive, while archives get their
 * drive directly. A null drive means failure, with the cause in reason.
 */
#include "platform/dos/medium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "platform/dos/archive_drive.h"
#include "platform/dos/images/cd_image.h"
#include "platform/dos/images/floppy_image.h"
#include "platform/dos/images/image_volume.h"
#include "platform/dos/images/medium_kind.h"
#include "platform/host/eintr.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

using images::MediumKind;

// Up to n bytes of fd from offset, read with read(2) on a description of its own: the
// readers' preads of the image are theirs alone (the fault shim's rules count them).
std::string read_up_to(int fd, uint64_t offset, size_t n) {
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    // A dup would share its offset with fd, so the seek below would move the caller's position;
    // opening through /proc gives a separate one.
    int own = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    std::string out(n, '\0');
    size_t done = 0;
    if (own >= 0 && ::lseek(own, static_cast<off_t>(offset), SEEK_SET) >= 0) {
        while (done < n) {
            ssize_t got = retry_eintr([&] { return ::read(own, out.data() + done, n - done); });
            if (got <= 0) {
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    if (own >= 0) {
        ::close(own);
    }
    // A failed open, seek or read is not reported: the result is just shorter, down to empty.
    out.resize(done);
    return out;
}

// The kind of the file behind fd, from both its ends.
MediumKind kind_of(int fd, uint64_t& size, std::string& looks_like) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        looks_like = "no regular file";
        return MediumKind::none;
    }
    size = static_cast<uint64_t>(st.st_size);
    size_t probe = images::medium_probe_bytes;
    std::string head = read_up_to(fd, 0, probe);
    // A file of 100000 bytes gives 34464, so the tail overlaps the head. Up to 65536 bytes it
    // gives 0, and the head serves as the tail without a second read.
    uint64_t tail_at = size > probe ? size - probe : 0;
    std::string tail =
        tail_at == 0 ? head : read_up_to(fd, tail_at, static_cast<size_t>(size - tail_at));
    return images::medium_kind(head, tail, size, looks_like);
}

std::unique_ptr<Drive> volume_drive(std::unique_ptr<images::ImageVolume> volume, bool& floppy) {
    if (!volume) {
        return nullptr;
    }
    // Asked before the move below, after which volume can no longer be used.
    floppy = volume->floppy();
    return make_image_drive(std::move(volume));
}

// Only a plain disk image is read through fd; the CD, archive and floppy readers are given path
// instead.
std::unique_ptr<Drive> open_kind(MediumKind kind, const fs::path& path, int fd, bool inner,
                                 const std::string& looks_like, std::string& reason, bool& floppy) {
    switch (kind) {
        case MediumKind::disk_image:
            return volume_drive(images::open_image(fd, reason), floppy);
        case MediumKind::cue:
        case MediumKind::toc:
        case MediumKind::nrg: {
            auto cd = kind == MediumKind::cue   ? images::CdImageKind::cue
                      : kind == MediumKind::toc ? images::CdImageKind::toc
                                                : images::CdImageKind::nrg;
            auto source = images::open_cd_image(path, cd, reason);
            if (!source) {
                reason = "it is " + std::string(images::medium_kind_name(kind)) + ", but " + reason;
                return nullptr;
            }
            return volume_drive(images::open_image_source(std::move(source), reason), floppy);
        }
        case MediumKind::zip:
        case MediumKind::sevenzip:
            // open_medium_fd sets inner, which keeps archives from nesting: an image unpacked from
            // one may not be another.
            if (inner) {
                reason = "an archive inside an archive is not read";
                return nullptr;
            }
            return open_archive_drive(
                path, kind == MediumKind::zip ? ArchiveKind::zip : ArchiveKind::sevenzip, reason,
                floppy);
        case MediumKind::raw_cd:
            reason = "it holds raw CD sectors without their cue sheet: name the .cue file";
            return nullptr;
        case MediumKind::none:
            reason = looks_like == "an empty file"
                         ? "the file is empty"
                         : "it looks like " + looks_like +
                               ", not a disk, CD or floppy image or an archive of one";
            return nullptr;
        // What remains are the seven floppy kinds libdsk_driver has an answer for. A new kind
        // without a case above would also go to decode_floppy.
        default:
            break;
    }
    auto source = images::decode_floppy(path, kind, reason);
    if (!source) {
        reason = "it is " + std::string(images::medium_kind_name(kind)) + ", but " + reason;
        return nullptr;
    }
    auto volume = images::open_image_source(std::move(source), reason);
    // A null volume skips this check, so the reason from open_image_source survives and
    // volume_drive passes the null on.
    if (volume && volume->kind() == images::ImageKind::iso9660) {
        reason = "the floppy image holds no FAT volume";
        return nullptr;
    }
    return volume_drive(std::move(volume), floppy);
}

std::unique_ptr<Drive> open_on(const fs::path& path, int fd, bool inner, std::string& reason,
                               bool& floppy) {
    reason.clear();
    floppy = false;
    uint64_t size = 0;
    std::string looks_like;
    MediumKind kind = kind_of(fd, size, looks_like);
    return open_kind(kind, path, fd, inner, looks_like, reason, floppy);
}

}  // namespace

std::unique_ptr<Drive> open_medium_drive(const fs::path& path, std::string& reason, bool& floppy) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "the file cannot be opened";
        // open_on, which otherwise resets floppy, is not reached on this path.
        floppy = false;
        return nullptr;
    }
    // The descriptor is closed right after this call, so the drive must not depend on this fd
    // number staying open.
    std::unique_ptr<Drive> drive = open_on(path, fd, false, reason, floppy);
    ::close(fd);
    return drive;
}

std::unique_ptr<Drive> open_medium_fd(int fd, std::string& reason, bool& floppy) {
    // The /proc name lets the readers that take a path reach a file known only by its descriptor,
    // which is left open for the caller.
    return open_on("/proc/self/fd/" + std::to_string(fd), fd, true, reason, floppy);
}

std::string medium_kind_of(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    uint64_t size = 0;
    std::string looks_like;
    MediumKind kind = kind_of(fd, size, looks_like);
    ::close(fd);
    // Only the probe runs, so a medium is named even when its reader would fail on it.
    return kind == MediumKind::none ? "" : images::medium_kind_name(kind);
}

bool named_like_medium(const fs::path& path) {
    static const char* endings[] = {".iso", ".img", ".ima", ".vfd", ".flp", ".cue", ".bin", ".toc",
                                    ".nrg", ".imd", ".td0", ".cqm", ".dsk", ".zip", ".7z"};
    // Only the last suffix counts: "disk.img.gz" gives ".gz" and does not match, while "GAME.ISO"
    // matches once lowered.
    std::string ext = path.extension().string();
    for (char& c : ext) {
        // tolower is undefined for negative values other than EOF, hence the unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char* e : endings) {
        if (ext == e) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<Drive> open_image_drive(const fs::path& image, std::string& reason) {
    // Takes the flag open_medium_drive insists on and drops it, for callers that do not care which
    // drive letter fits.
    bool floppy = false;
    return open_medium_drive(image, reason, floppy);
}

}  // namespace platform::dos

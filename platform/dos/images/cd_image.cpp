#include "platform/dos/images/cd_image.h"

#include <cdio/logging.h>
#include <cdio/track.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "platform/dos/images/cd_sheets.h"
#include "platform/host/eintr.h"

namespace fs = std::filesystem;

namespace platform::dos::images {

namespace {

constexpr uint64_t kSector = 2048;

void quiet(cdio_log_level_t, const char[]) {}

void quiet_library() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(quiet); });
}

// A regular file opened read-only, with its size; -1 when it is missing or not a file.
int open_regular(const fs::path& path, uint64_t& size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// At most limit bytes of the file from offset.
bool read_some(int fd, uint64_t offset, size_t limit, std::string& out) {
    out.resize(limit);
    size_t done = 0;
    while (done < limit) {
        ssize_t got = retry_eintr([&] {
            return ::pread(fd, out.data() + done, limit - done, static_cast<off_t>(offset + done));
        });
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    return true;
}

// The whole sectors of the track that the file holds: a file cut short keeps those before
// the cut, which is none when it ends before the track's volume descriptors.
bool track_sectors(const DataTrack& t, uint64_t file_bytes, uint64_t& sectors,
                   std::string& reason) {
    uint64_t bytes = sector_bytes(t.format);
    uint64_t held = file_bytes > t.offset ? file_bytes - t.offset : 0;
    if (t.length != 0 && t.length < held) {
        held = t.length;
    }
    sectors = held / bytes;
    if (sectors < 17) {
        reason = "the data track's file ends before its volume descriptor";
        return false;
    }
    return true;
}

// The first track of an image libcdio opened, as a source of its data sectors.
std::shared_ptr<ImageSource> through_library(CdIo_t* cdio, std::string& reason) {
    if (!cdio) {
        reason = "libcdio cannot open the image";
        return nullptr;
    }
    track_t first = cdio_get_first_track_num(cdio);
    track_format_t format = cdio_get_track_format(cdio, first);
    lsn_t start = cdio_get_track_lsn(cdio, first);
    lsn_t last = cdio_get_track_last_lsn(cdio, first);
    if ((format != TRACK_FORMAT_DATA && format != TRACK_FORMAT_XA) || start != 0 ||
        last == CDIO_INVALID_LSN || last < 16) {
        cdio_destroy(cdio);
        reason = "libcdio finds no data track at the start of the image";
        return nullptr;
    }
    return cdio_source(cdio, static_cast<uint64_t>(last) + 1);
}

// The file libcdio's cue driver reads the sectors from: whatever the sheet's FILE says,
// it takes the sheet's own name with .cue made .bin (.CUE made .BIN). A sheet naming
// another file, and a table of contents (whose driver looks for the data file in the
// working directory rather than beside the table), have their raw sectors read by us,
// from the very file the description names.
fs::path library_bin_of(const fs::path& cue) {
    std::string ext = cue.extension().string();
    if (ext != ".cue" && ext != ".CUE") {
        return {};
    }
    fs::path bin = cue;
    return bin.replace_extension(ext == ".cue" ? ".bin" : ".BIN");
}

// The data track in file fd: 2048-byte sectors as they lie, raw ones through read_raw.
template <typename ReadRaw>
std::shared_ptr<ImageSource> track_source(int fd, uint64_t file_bytes, const DataTrack& t,
                                          std::string& reason, ReadRaw&& read_raw) {
    uint64_t sectors = 0;
    if (!track_sectors(t, file_bytes, sectors, reason)) {
        ::close(fd);
        return nullptr;
    }
    if (t.format == SectorFormat::cooked) {
        return host_file_source(fd, t.offset, sectors * kSector);
    }
    return read_raw(fd, sectors);
}

std::shared_ptr<ImageSource> open_sheet(const fs::path& path, CdImageKind kind,
                                        std::string& reason) {
    uint64_t size = 0;
    int fd = open_regular(path, size);
    std::string text;
    bool ok = fd >= 0 && size <= max_sheet_bytes && read_some(fd, 0, max_sheet_bytes, text);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!ok) {
        reason = fd < 0 ? "it cannot be opened" : "it is larger than 64 KB or cannot be read";
        return nullptr;
    }
    DataTrack t;
    bool cue = kind == CdImageKind::cue;
    if (!(cue ? parse_cue(text, t, reason) : parse_toc(text, t, reason))) {
        return nullptr;
    }
    if (t.offset != 0) {
        reason = "the data track is not at the start of its file";
        return nullptr;
    }
    fs::path data = path.parent_path() / t.file;
    uint64_t data_bytes = 0;
    int data_fd = open_regular(data, data_bytes);
    if (data_fd < 0) {
        reason = "the file it names, " + t.file + ", is missing from its folder";
        return nullptr;
    }
    return track_source(data_fd, data_bytes, t, reason, [&](int raw_fd, uint64_t sectors) {
        if (cue && data == library_bin_of(path)) {
            ::close(raw_fd);
            return through_library(cdio_open(path.c_str(), DRIVER_BINCUE), reason);
        }
        return raw_sector_source(raw_fd, t.offset, sector_bytes(t.format), data_offset(t.format),
                                 sectors);
    });
}

std::shared_ptr<ImageSource> open_nrg(const fs::path& path, std::string& reason) {
    uint64_t size = 0;
    int fd = open_regular(path, size);
    if (fd < 0) {
        reason = "it cannot be opened";
        return nullptr;
    }
    std::string tail;
    size_t want = static_cast<size_t>(std::min<uint64_t>(size, max_sheet_bytes));
    DataTrack t;
    if (!read_some(fd, size - want, want, tail) || !parse_nrg(tail, size, t, reason)) {
        if (reason.empty()) {
            reason = "it cannot be read";
        }
        ::close(fd);
        return nullptr;
    }
    if (t.offset != 0) {
        reason = "the data track is not at the start of the image";
        ::close(fd);
        return nullptr;
    }
    return track_source(fd, size, t, reason, [&](int raw_fd, uint64_t) {
        ::close(raw_fd);
        return through_library(cdio_open(path.c_str(), DRIVER_NRG), reason);
    });
}

}  // namespace

std::shared_ptr<ImageSource> open_cd_image(const fs::path& path, CdImageKind kind,
                                           std::string& reason) {
    quiet_library();
    reason.clear();
    if (kind == CdImageKind::nrg) {
        return open_nrg(path, reason);
    }
    return open_sheet(path, kind, reason);
}

}  // namespace platform::dos::images

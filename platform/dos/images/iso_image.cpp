// The ISO 9660 reader: the primary volume's directory tree walked once at open with
// libiso9660, as DOS's CD-ROM extension showed it: the primary names, never the Joliet or
// Rock Ridge ones. Each directory's extent is checked against the image before it is read
// and each record against its sector before the library decodes it. File data is never
// read through the library: the volume reads it with pread, so that several threads can
// read at once.
#include <cdio/bytesex.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "platform/dos/host_paths.h"
#include "platform/dos/images/image_volume.h"

namespace platform::dos::images::detail {

namespace {

constexpr uint64_t kBlock = 2048;
constexpr uint64_t kPvdOffset = 16 * kBlock;
// The fixed part of a directory record; its name follows.
static_assert(sizeof(iso9660_dir_t) == 33);
// A DOS path of 64 characters cannot reach deeper.
constexpr size_t kMaxDepth = 32;

// The library reports what it finds wrong on standard error; a damaged medium is ours to
// report, once, in our words.
void quiet(cdio_log_level_t, const char[]) {}

// The DOS name of a primary-volume name: "README.TXT;1" -> "README.TXT", "NOEXT." ->
// "NOEXT"; false when none fits 8.3.
bool dos_name_of_iso(const std::string& raw, std::string& out) {
    std::string s = raw.substr(0, raw.find('\0'));
    size_t semi = s.find(';');
    if (semi != std::string::npos) {
        s.resize(semi);
    }
    if (!s.empty() && s.back() == '.') {
        s.pop_back();
    }
    if (s.empty() || s.find('.') == 0) {
        return false;
    }
    return canonical_component(s, out);
}

uint16_t dos_date_of(const struct tm& t) {
    int year = t.tm_year + 1900 - 1980;
    if (year < 0 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31) {
        return (0 << 9) | (1 << 5) | 1;  // 1 January 1980, DOS's first day
    }
    if (year > 127) {
        year = 127;
    }
    return static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

uint16_t dos_time_of(const struct tm& t) {
    if (t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 || t.tm_min > 59 || t.tm_sec < 0 ||
        t.tm_sec > 61) {
        return 0;
    }
    int sec = t.tm_sec > 59 ? 59 : t.tm_sec;
    return static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (sec / 2));
}

struct IsoCloser {
    void operator()(iso9660_t* p) const { iso9660_close(p); }
};

struct Pending {
    NodeId node;
    uint64_t lsn;  // the directory's extent
    uint64_t bytes;
    size_t depth;
};

}  // namespace

bool looks_like_iso(int fd, uint64_t image_bytes) {
    uint8_t id[6];
    if (image_bytes < kPvdOffset + kBlock || !read_exact(fd, kPvdOffset, id, sizeof id)) {
        return false;
    }
    return std::memcmp(id + 1, "CD001", 5) == 0;
}

bool read_iso(ImageVolume& volume, std::string& reason) {
    static std::once_flag quiet_once;
    std::call_once(quiet_once, [] { cdio_log_set_handler(quiet); });

    uint64_t image = volume.image_bytes();
    std::string path = "/proc/self/fd/" + std::to_string(volume.descriptor());
    std::unique_ptr<iso9660_t, IsoCloser> iso(iso9660_open_ext(path.c_str(), ISO_EXTENSION_NONE));
    iso9660_pvd_t pvd;
    if (!iso || !iso9660_ifs_read_pvd(iso.get(), &pvd)) {
        reason = "the ISO 9660 image has no primary volume descriptor";
        return false;
    }
    if (from_723(pvd.logical_block_size) != kBlock) {
        reason = "the ISO 9660 image's block size is not 2048 bytes";
        return false;
    }
    uint64_t root_lsn = from_733(pvd.root_directory_record.extent);
    uint64_t root_len = from_733(pvd.root_directory_record.size);
    if (root_len == 0 || (root_lsn + (root_len + kBlock - 1) / kBlock) * kBlock > image) {
        reason = "the ISO 9660 image's root directory lies past its end";
        return false;
    }
    volume.set_allocation(
        Allocation{static_cast<uint32_t>(kBlock), from_733(pvd.volume_space_size), 0});
    if (char* id = iso9660_get_volume_id(&pvd)) {
        volume.set_label(id);
        free(id);
    }

    std::set<uint64_t> seen_dirs{root_lsn};
    std::deque<Pending> dirs;
    dirs.push_back(Pending{root_node, root_lsn, root_len, 0});
    std::vector<uint8_t> buf;
    while (!dirs.empty()) {
        Pending at = dirs.front();
        dirs.pop_front();
        long blocks = static_cast<long>((at.bytes + kBlock - 1) / kBlock);
        buf.assign(static_cast<size_t>(blocks) * kBlock, 0);
        if (iso9660_iso_seek_read(iso.get(), buf.data(), static_cast<lsn_t>(at.lsn), blocks) !=
            static_cast<long>(buf.size())) {
            volume.node(at.node).damaged = true;
            continue;
        }
        size_t off = 0;
        while (off < at.bytes) {
            size_t len = buf[off];
            size_t sector_end = (off / kBlock + 1) * kBlock;
            if (len == 0) {
                off = sector_end;  // the rest of the sector is padding
                continue;
            }
            // A record lies within its sector and holds its own name; its name's length
            // is read only once the record is known to reach that far.
            if (len < sizeof(iso9660_dir_t) || off + len > sector_end || buf[off + 32] == 0 ||
                sizeof(iso9660_dir_t) + buf[off + 32] > len) {
                volume.node(at.node).damaged = true;
                break;
            }
            size_t name_len = buf[off + 32];
            const auto* rec = reinterpret_cast<const iso9660_dir_t*>(&buf[off]);
            off += len;
            if (rec->file_flags & ISO_ASSOCIATED) {
                continue;  // DOS never showed associated files
            }
            // The name is taken by its length: the library's own decoder reads on to a NUL,
            // which a name of even length does not have.
            std::string raw(reinterpret_cast<const char*>(&buf[off - len + 33]), name_len);
            std::string name;
            if (!dos_name_of_iso(raw, name)) {
                continue;  // ".", "..", and names DOS could not show
            }
            if (volume.node_count() >= max_entries) {
                reason = "the volume has too many entries";
                return false;
            }
            bool is_dir = (rec->file_flags & ISO_DIRECTORY) != 0;
            uint64_t lsn = from_733(rec->extent);
            uint32_t size = from_733(rec->size);
            struct tm tm {};
            bool dated = iso9660_get_dtime(&rec->recording_time, true, &tm);
            ImageEntry e;
            e.name = name;
            // DOS's CD-ROM extension reports every file on the disc as read-only.
            e.attributes = is_dir ? 0x10 : 0x01;
            if (rec->file_flags & ISO_EXISTENCE) {
                e.attributes |= 0x02;
            }
            e.size = is_dir ? 0 : size;
            if (!dated) {
                tm = {};
            }
            e.dos_date = dos_date_of(tm);
            e.dos_time = dos_time_of(tm);
            std::optional<NodeId> id = volume.add(at.node, e);
            if (!id) {
                continue;
            }
            uint64_t end = (lsn + (uint64_t{size} + kBlock - 1) / kBlock) * kBlock;
            if (is_dir) {
                // A directory must lie in the image and not repeat one above or beside
                // it, which would make the tree endless.
                bool fresh = seen_dirs.insert(lsn).second;
                if (!fresh || size == 0 || end > image || at.depth + 1 > kMaxDepth) {
                    volume.node(*id).damaged = true;
                    continue;
                }
                dirs.push_back(Pending{*id, lsn, size, at.depth + 1});
            } else if ((rec->file_flags & ISO_MULTIEXTENT) || lsn * kBlock + size > image) {
                volume.node(*id).damaged = true;  // a file in pieces is past level 2
            } else if (size > 0) {
                volume.add_run(*id, lsn * kBlock, size);
            }
        }
    }
    return true;
}

}  // namespace platform::dos::images::detail

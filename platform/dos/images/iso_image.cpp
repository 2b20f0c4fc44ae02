// The ISO 9660 reader: the primary volume's directory tree walked once at open with
// libiso9660, as DOS's CD-ROM extension showed it: the primary names, never the Joliet or
// Rock Ridge ones. Each directory's extent is checked against the image and against every
// directory read before it, so that opening an image reads no more than the image; each
// record is checked against its sector before it is decoded. File data is never read
// through the library: the volume reads it with pread, so that several threads can read
// at once.
#include <cdio/bytesex.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>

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
    return canonical_component(s, out);  // "" and names from a dot on are none
}

// The DOS date and time of a local time. A DOS date holds 1980 to 2107 only: an earlier
// time is DOS's first moment and a later one its last, so that neither wraps around.
void dos_stamp_of(const struct tm& t, uint16_t& date, uint16_t& time) {
    int year = t.tm_year + 1900 - 1980;
    if (year < 0) {
        date = (1 << 5) | 1;  // 1 January 1980, 00:00:00
        time = 0;
        return;
    }
    if (year > 127) {
        date = (127 << 9) | (12 << 5) | 31;  // 31 December 2107, 23:59:58
        time = (23 << 11) | (59 << 5) | 29;
        return;
    }
    // The library's times are normalised: months 0 to 11, days from 1, a leap second 60.
    date = static_cast<uint16_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    time =
        static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (std::min(t.tm_sec, 59) / 2));
}

struct Pending {
    NodeId node;
    uint64_t lsn;  // the directory's extent
    uint64_t bytes;
    size_t depth;
};

// The blocks read as directories so far, as ranges [first, end). A directory whose extent
// overlaps one read already is damage: no block is ever read twice as a directory, so the
// directories read add up to no more than the image, whatever their records claim.
class ExtentSet {
  public:
    bool claim(uint64_t first, uint64_t end) {
        auto after = ranges_.lower_bound(first);
        if (after != ranges_.end() && after->first < end) {
            return false;
        }
        if (after != ranges_.begin() && std::prev(after)->second > first) {
            return false;
        }
        ranges_.emplace(first, end);
        return true;
    }

  private:
    std::map<uint64_t, uint64_t> ranges_;
};

// Blocks read at a time: a directory is read in pieces, so that one claiming gigabytes
// never needs a buffer of its size.
constexpr long kChunkBlocks = 16;

class IsoReader {
  public:
    explicit IsoReader(ImageVolume& v) : v_(v) {}

    bool run(uint64_t root_lsn, uint64_t root_bytes, std::string& reason) {
        claims_.claim(root_lsn, root_lsn + blocks_of(root_bytes));
        dirs_.push_back(Pending{root_node, root_lsn, root_bytes, 0});
        while (!dirs_.empty()) {
            Pending at = dirs_.front();
            dirs_.pop_front();
            if (!directory(at, reason)) {
                return false;
            }
        }
        return true;
    }

  private:
    static uint64_t blocks_of(uint64_t bytes) { return (bytes + kBlock - 1) / kBlock; }

    // The records of one directory, read a chunk of whole blocks at a time (a record never
    // crosses from one block to the next). False only for a volume to refuse.
    bool directory(const Pending& at, std::string& reason) {
        uint64_t blocks = blocks_of(at.bytes);
        for (uint64_t done = 0; done < blocks; done += kChunkBlocks) {
            long n = static_cast<long>(std::min<uint64_t>(kChunkBlocks, blocks - done));
            buf_.resize(static_cast<size_t>(n) * kBlock);
            // A read that fails (an I/O error: the extent lies in the image) damages the
            // directory as a bad record does.
            bool read = v_.read_image((at.lsn + done) * kBlock, buf_.data(), buf_.size());
            size_t used =
                static_cast<size_t>(std::min<uint64_t>(buf_.size(), at.bytes - done * kBlock));
            Records found = read ? records(at, used, reason) : Records::damaged;
            if (found == Records::damaged) {
                v_.node(at.node).damaged = true;
                return true;
            }
            if (found == Records::refused) {
                return false;
            }
        }
        return true;
    }

    enum class Records { more, damaged, refused };

    Records records(const Pending& at, size_t used, std::string& reason) {
        size_t off = 0;
        while (off < used) {
            size_t len = buf_[off];
            size_t sector_end = (off / kBlock + 1) * kBlock;
            if (len == 0) {
                off = sector_end;  // the rest of the sector is padding
                continue;
            }
            // A record lies within its sector and holds its own name; its name's length
            // is read only once the record is known to reach that far.
            if (len < sizeof(iso9660_dir_t) || off + len > sector_end || buf_[off + 32] == 0 ||
                sizeof(iso9660_dir_t) + buf_[off + 32] > len) {
                return Records::damaged;
            }
            const auto* rec = reinterpret_cast<const iso9660_dir_t*>(&buf_[off]);
            off += len;
            if (!record(at, *rec, reason)) {
                return Records::refused;
            }
        }
        return Records::more;
    }

    bool record(const Pending& at, const iso9660_dir_t& rec, std::string& reason) {
        if (rec.file_flags & ISO_ASSOCIATED) {
            return true;  // DOS never showed associated files
        }
        // The name is taken by its length: the library's own decoder reads on to a NUL,
        // which a name of even length does not have.
        const auto* bytes = reinterpret_cast<const char*>(&rec) + sizeof(iso9660_dir_t);
        std::string name;
        if (!dos_name_of_iso(std::string(bytes, reinterpret_cast<const uint8_t*>(&rec)[32]),
                             name)) {
            return true;  // ".", "..", and names DOS could not show
        }
        if (v_.node_count() >= max_entries) {
            reason = "the volume has too many entries";
            return false;
        }
        bool is_dir = (rec.file_flags & ISO_DIRECTORY) != 0;
        uint64_t lsn = from_733(rec.extent);
        uint32_t size = from_733(rec.size);
        // The recording time is a moment with its offset from GMT: shown in local time,
        // as DOS showed the time of a file.
        struct tm tm {};
        if (!iso9660_get_dtime(&rec.recording_time, true, &tm)) {
            tm = {};
        }
        ImageEntry e;
        e.name = name;
        // DOS's CD-ROM extension reports every file on the disc as read-only.
        e.attributes = is_dir ? 0x10 : 0x01;
        if (rec.file_flags & ISO_EXISTENCE) {
            e.attributes |= 0x02;
        }
        e.size = is_dir ? 0 : size;
        dos_stamp_of(tm, e.dos_date, e.dos_time);
        std::optional<NodeId> id = v_.add(at.node, e);
        if (!id) {
            return true;
        }
        uint64_t image = v_.image_bytes();
        if (is_dir) {
            // A directory lies in the image, overlaps no directory read already (which
            // also refuses a loop back to one above or beside it) and is not too deep.
            uint64_t end = lsn + blocks_of(size);
            if (size == 0 || end * kBlock > image || at.depth + 1 > kMaxDepth ||
                !claims_.claim(lsn, end)) {
                v_.node(*id).damaged = true;
                return true;
            }
            dirs_.push_back(Pending{*id, lsn, size, at.depth + 1});
        } else if ((rec.file_flags & ISO_MULTIEXTENT) || lsn * kBlock + size > image) {
            v_.node(*id).damaged = true;  // a file in pieces is past level 2
        } else if (size > 0) {
            v_.add_run(*id, lsn * kBlock, size);
        }
        return true;
    }

    ImageVolume& v_;
    ExtentSet claims_;
    std::deque<Pending> dirs_;
    std::vector<uint8_t> buf_;
};

}  // namespace

bool looks_like_iso(const ImageSource& source) {
    uint8_t id[6];
    if (source.size() < kPvdOffset + kBlock || !source.read(kPvdOffset, id, sizeof id)) {
        return false;
    }
    return std::memcmp(id + 1, "CD001", 5) == 0;
}

bool read_iso(ImageVolume& volume, std::string& reason) {
    static std::once_flag quiet_once;
    std::call_once(quiet_once, [] { cdio_log_set_handler(quiet); });

    uint64_t image = volume.image_bytes();
    // The descriptor is read through the volume's source, as every block is: the image's
    // bytes may be raw CD sectors or lie inside a larger file.
    iso9660_pvd_t pvd;
    static_assert(sizeof pvd == kBlock);
    if (!volume.read_image(kPvdOffset, &pvd, sizeof pvd) || pvd.type != ISO_VD_PRIMARY ||
        std::memcmp(pvd.id, ISO_STANDARD_ID, 5) != 0) {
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
    std::unique_ptr<char, decltype(&free)> id(iso9660_get_volume_id(&pvd), &free);
    if (id) {
        volume.set_label(id.get());
    }
    return IsoReader(volume).run(root_lsn, root_len, reason);
}

}  // namespace platform::dos::images::detail

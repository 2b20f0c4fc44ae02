// The FAT12/FAT16 reader: the boot sector's parameters checked against each other and the
// image, the first FAT read once, every directory and file chain followed at open. Each
// cluster may belong to one chain only, which refuses loops and cross-links alike and
// bounds the work by the cluster count.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/dos/host_paths.h"
#include "platform/dos/images/image_volume.h"
#include "platform/win16/little_endian.h"

namespace platform::dos::images::detail {

namespace {

constexpr uint64_t kMaxVolumeBytes = uint64_t{1} << 31;  // FAT16's 2 GB
constexpr uint32_t kMaxClusterBytes = 32768;
constexpr uint64_t kFloppyMin = 160 * 1024;
constexpr uint64_t kFloppyMax = 2880 * 1024;
constexpr uint32_t kMaxDirEntries = 65536;  // DOS cannot address more in one directory

bool power_of_two(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

struct Geometry {
    uint64_t base = 0;  // the volume's offset in the image
    uint32_t sector = 0;
    uint32_t cluster = 0;  // bytes
    uint32_t sectors_per_cluster = 0;
    uint32_t fat_start = 0;  // sectors from base
    uint32_t fat_sectors = 0;
    uint32_t fats = 0;
    uint32_t root_start = 0;
    uint32_t root_entries = 0;
    uint32_t data_start = 0;
    uint32_t total_sectors = 0;
    uint32_t clusters = 0;
    bool fat12 = false;
};

// The bytes of the FAT that hold the entries of clusters 0 to clusters + 1: two bytes each
// in FAT16, three for every two in FAT12.
uint64_t fat_bytes(const Geometry& g) {
    uint64_t entries = uint64_t{g.clusters} + 2;
    return g.fat12 ? (entries * 3 + 1) / 2 : entries * 2;
}

// The boot sector's parameters, checked: false with the reason when they do not describe
// a FAT12 or FAT16 volume that fits in limit bytes of the image from base.
bool parse_bpb(const uint8_t* bs, uint64_t base, uint64_t limit, Geometry& g, std::string& reason) {
    if (bs[0] != 0xEB && bs[0] != 0xE9) {
        reason = "not a FAT or ISO 9660 image";
        return false;
    }
    g.base = base;
    g.sector = le::get16(bs + 11);
    g.sectors_per_cluster = bs[13];
    uint32_t reserved = le::get16(bs + 14);
    g.fats = bs[16];
    g.root_entries = le::get16(bs + 17);
    uint32_t total16 = le::get16(bs + 19);
    uint8_t media = bs[21];
    g.fat_sectors = le::get16(bs + 22);
    uint32_t total32 = le::get32(bs + 32);
    if (g.sector < 512 || g.sector > 4096 || !power_of_two(g.sector)) {
        reason = "the boot sector's sector size is not 512 to 4096 bytes";
        return false;
    }
    if (!power_of_two(g.sectors_per_cluster) ||
        g.sector * g.sectors_per_cluster > kMaxClusterBytes) {
        reason = "the boot sector's cluster size is invalid";
        return false;
    }
    g.cluster = g.sector * g.sectors_per_cluster;
    if (reserved < 1) {
        reason = "the boot sector reserves no sectors";
        return false;
    }
    if (g.fats < 1 || g.fats > 2) {
        reason = "the boot sector gives a FAT count other than 1 or 2";
        return false;
    }
    if (media != 0xF0 && media < 0xF8) {
        reason = "the boot sector's media descriptor is invalid";
        return false;
    }
    if (g.fat_sectors == 0 || g.root_entries == 0) {
        reason = "FAT32 volumes are not supported";
        return false;
    }
    g.total_sectors = total16 ? total16 : total32;
    uint32_t root_sectors = (g.root_entries * 32 + g.sector - 1) / g.sector;
    g.fat_start = reserved;
    g.root_start = reserved + g.fats * g.fat_sectors;
    g.data_start = g.root_start + root_sectors;
    if (g.total_sectors <= g.data_start) {
        reason = "the volume has no data area";
        return false;
    }
    if (static_cast<uint64_t>(g.total_sectors) * g.sector > kMaxVolumeBytes) {
        reason = "the volume is larger than 2 GB";
        return false;
    }
    // The boot sector, FATs and root directory must all be there; a data area cut short
    // only damages the files stored past the cut.
    if (static_cast<uint64_t>(g.data_start) * g.sector > limit) {
        reason = "the image ends before the volume's data area";
        return false;
    }
    g.clusters = (g.total_sectors - g.data_start) / g.sectors_per_cluster;
    if (g.clusters == 0) {
        reason = "the volume has no data area";
        return false;
    }
    // The FAT type follows from the cluster count alone.
    if (g.clusters < 4085) {
        g.fat12 = true;
    } else if (g.clusters < 65525) {
        g.fat12 = false;
    } else {
        reason = "FAT32 volumes are not supported";
        return false;
    }
    if (uint64_t{g.fat_sectors} * g.sector < fat_bytes(g)) {
        reason = "the FAT is too small for the volume's clusters";
        return false;
    }
    return true;
}

class FatReader {
  public:
    FatReader(ImageVolume& v, const Geometry& g) : v_(v), g_(g) {}

    bool run(std::string& reason) {
        if (!load_fat(reason)) {
            return false;
        }
        claimed_.assign(g_.clusters + 2, 0);
        std::deque<NodeId> dirs;
        dirs.push_back(root_node);
        while (!dirs.empty()) {
            NodeId dir = dirs.front();
            dirs.pop_front();
            std::vector<uint8_t> bytes;
            if (!directory_bytes(dir, bytes)) {
                v_.node(dir).damaged = true;
                continue;
            }
            if (!entries(dir, bytes, dirs, reason)) {
                return false;
            }
        }
        return true;
    }

  private:
    bool load_fat(std::string& reason) {
        size_t needed = static_cast<size_t>(fat_bytes(g_));
        fat_.resize(needed);
        uint64_t first = g_.base + uint64_t{g_.fat_start} * g_.sector;
        if (!v_.read_image(first, fat_.data(), needed)) {
            reason = "the FAT cannot be read";
            return false;
        }
        if (g_.fats == 2) {
            std::vector<uint8_t> second(needed);
            uint64_t at = first + uint64_t{g_.fat_sectors} * g_.sector;
            if (!v_.read_image(at, second.data(), needed) || second != fat_) {
                v_.note("the two copies of the FAT differ; the first is used");
            }
        }
        return true;
    }

    // The FAT's entry for cluster c, which follow has checked is of the volume: fat_bytes
    // holds every such entry.
    uint32_t next(uint32_t c) const {
        if (g_.fat12) {
            size_t off = c + c / 2;
            uint32_t v = le::get16(&fat_[off]);
            return (c & 1) ? v >> 4 : v & 0xFFF;
        }
        return le::get16(&fat_[size_t{c} * 2]);
    }
    bool end_of_chain(uint32_t v) const { return g_.fat12 ? v >= 0xFF8 : v >= 0xFFF8; }

    uint64_t cluster_offset(uint32_t c) const {
        return g_.base +
               (uint64_t{g_.data_start} + uint64_t{c - 2} * g_.sectors_per_cluster) * g_.sector;
    }

    // The clusters of the chain from first, each claimed for it: false for a cluster out
    // of range, free, bad or claimed already (a loop or a cross-link), or a chain longer
    // than most.
    bool follow(uint32_t first, size_t most, std::vector<uint32_t>& out) {
        out.clear();
        uint32_t c = first;
        for (;;) {
            if (c < 2 || c > g_.clusters + 1 || claimed_[c] || out.size() >= most) {
                return false;
            }
            claimed_[c] = 1;
            out.push_back(c);
            uint32_t v = next(c);
            if (end_of_chain(v)) {
                return true;
            }
            c = v;
        }
    }

    bool directory_bytes(NodeId dir, std::vector<uint8_t>& bytes) {
        uint64_t image = v_.image_bytes();
        if (dir == root_node) {
            uint64_t at = g_.base + uint64_t{g_.root_start} * g_.sector;
            bytes.resize(size_t{g_.root_entries} * 32);
            return v_.read_image(at, bytes.data(), bytes.size());
        }
        uint32_t first = dir_first_.at(dir);
        std::vector<uint32_t> chain;
        if (!follow(first, kMaxDirEntries * 32 / g_.cluster, chain)) {
            return false;
        }
        bytes.resize(chain.size() * g_.cluster);
        for (size_t i = 0; i < chain.size(); ++i) {
            uint64_t at = cluster_offset(chain[i]);
            if (at + g_.cluster > image || !v_.read_image(at, &bytes[i * g_.cluster], g_.cluster)) {
                return false;
            }
        }
        return true;
    }

    bool entries(NodeId dir, const std::vector<uint8_t>& bytes, std::deque<NodeId>& dirs,
                 std::string& reason) {
        for (size_t off = 0; off + 32 <= bytes.size(); off += 32) {
            const uint8_t* e = &bytes[off];
            if (e[0] == 0x00) {
                break;  // the end of the directory
            }
            uint8_t attr = e[11];
            if (e[0] == 0xE5 || (attr & 0x0F) == 0x0F) {
                continue;  // deleted, or a piece of a long name
            }
            if (attr & 0x08) {
                if (dir == root_node && v_.label().empty()) {
                    v_.set_label(trimmed(e, 11));
                }
                continue;
            }
            std::string name = dos_name(e);
            std::string canon;
            if (!canonical_component(name, canon) || canon != name) {
                continue;  // "." and "..", or no name a DOS program could spell
            }
            if (v_.node_count() >= max_entries) {
                reason = "the volume has too many entries";
                return false;
            }
            ImageEntry ie;
            ie.name = name;
            ie.attributes = attr & 0x37;
            ie.dos_time = le::get16(e + 22);
            ie.dos_date = le::get16(e + 24);
            uint32_t first = le::get16(e + 26);
            bool is_dir = (attr & 0x10) != 0;
            ie.size = is_dir ? 0 : le::get32(e + 28);
            std::optional<NodeId> id = v_.add(dir, ie);
            if (!id) {
                continue;  // a second entry of one name: DOS only ever finds the first
            }
            if (is_dir) {
                dir_first_[*id] = first;
                dirs.push_back(*id);
            } else {
                place_file(*id, first, ie.size);
            }
        }
        return true;
    }

    // The file's runs from its chain; a chain whose length disagrees with the size, or
    // that reaches past the image's end, is damage.
    void place_file(NodeId id, uint32_t first, uint32_t size) {
        if (size == 0) {
            v_.node(id).damaged = first != 0;
            return;
        }
        size_t want = (size_t{size} + g_.cluster - 1) / g_.cluster;
        std::vector<uint32_t> chain;
        if (!follow(first, want, chain) || chain.size() != want) {
            v_.node(id).damaged = true;
            return;
        }
        uint64_t left = size;
        for (uint32_t c : chain) {
            uint64_t len = std::min<uint64_t>(left, g_.cluster);
            if (cluster_offset(c) + len > v_.image_bytes()) {
                v_.node(id).damaged = true;
                return;
            }
            left -= len;
        }
        left = size;
        for (uint32_t c : chain) {
            uint64_t len = std::min<uint64_t>(left, g_.cluster);
            v_.add_run(id, cluster_offset(c), len);
            left -= len;
        }
    }

    static std::string trimmed(const uint8_t* p, size_t n) {
        while (n > 0 && p[n - 1] == ' ') {
            --n;
        }
        return std::string(reinterpret_cast<const char*>(p), n);
    }

    static std::string dos_name(const uint8_t* e) {
        uint8_t base[8];
        std::memcpy(base, e, 8);
        if (base[0] == 0x05) {
            base[0] = 0xE5;  // a name that really starts with 0xE5
        }
        std::string name = trimmed(base, 8);
        std::string ext = trimmed(e + 8, 3);
        if (!ext.empty()) {
            name += '.';
            name += ext;
        }
        return name;
    }

    ImageVolume& v_;
    Geometry g_;
    std::vector<uint8_t> fat_;
    std::vector<uint8_t> claimed_;
    std::unordered_map<NodeId, uint32_t> dir_first_;
};

struct Partition {
    uint8_t type = 0;
    uint32_t first = 0;  // sectors of 512 bytes
    uint32_t sectors = 0;
};

// The four entries of an MBR's partition table.
std::array<Partition, 4> partition_table(const std::array<uint8_t, 512>& mbr) {
    std::array<Partition, 4> out;
    for (size_t i = 0; i < out.size(); ++i) {
        size_t at = 446 + 16 * i;
        out.at(i) =
            Partition{mbr.at(at + 4), le::get32(&mbr.at(at + 8)), le::get32(&mbr.at(at + 12))};
    }
    return out;
}

// The MBR's first entry of a FAT12 or FAT16 type that is not empty.
std::optional<Partition> first_fat_partition(const std::array<uint8_t, 512>& mbr) {
    for (const Partition& p : partition_table(mbr)) {
        bool fat = p.type == 0x01 || p.type == 0x04 || p.type == 0x06 || p.type == 0x0E;
        if (fat && p.first != 0 && p.sectors != 0) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace

bool read_fat(ImageVolume& volume, std::string& reason) {
    uint64_t image = volume.image_bytes();
    std::array<uint8_t, 512> sector;
    if (image < sector.size() || !volume.read_image(0, sector.data(), sector.size())) {
        reason = "not a FAT or ISO 9660 image";
        return false;
    }
    Geometry g;
    bool partitioned = false;
    if (!parse_bpb(sector.data(), 0, image, g, reason)) {
        // A hard-disk image: the first FAT12 or FAT16 partition of its MBR.
        if (sector[510] != 0x55 || sector[511] != 0xAA) {
            return false;
        }
        std::optional<Partition> found = first_fat_partition(sector);
        if (!found) {
            return false;
        }
        uint64_t start = uint64_t{found->first} * 512;
        uint64_t length = uint64_t{found->sectors} * 512;
        uint8_t boot[512];
        if (start >= image || !volume.read_image(start, boot, sizeof boot)) {
            reason = "the image ends before its FAT partition";
            return false;
        }
        if (!parse_bpb(boot, start, image - start, g, reason)) {
            return false;
        }
        if (uint64_t{g.total_sectors} * g.sector > length) {
            reason = "the FAT volume is larger than its partition";
            return false;
        }
        partitioned = true;
    }
    volume.set_kind(g.fat12 ? ImageKind::fat12 : ImageKind::fat16);
    uint64_t volume_bytes = uint64_t{g.total_sectors} * g.sector;
    volume.set_floppy(!partitioned && g.fat12 && volume_bytes >= kFloppyMin &&
                      volume_bytes <= kFloppyMax);
    volume.set_allocation(Allocation{g.cluster, g.clusters, 0});
    FatReader reader(volume, g);
    return reader.run(reason);
}

}  // namespace platform::dos::images::detail

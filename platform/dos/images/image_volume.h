// Disk images of the original media read as DOS saw them: a FAT12/FAT16 floppy or hard
// disk image, or an ISO 9660 CD-ROM image, opened read-only from a host file and indexed
// once, so that any number of threads may list and read it at the same time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/images/image_source.h"

namespace platform::dos::images {

using NodeId = uint32_t;
inline constexpr NodeId root_node = 0;

// One file or directory of the medium, as a DOS directory search reports it.
struct ImageEntry {
    std::string name;        // upper case 8.3: "SETUP.INF"; empty for the root
    uint8_t attributes = 0;  // DOSATTR_* bits: read-only, hidden, system, directory, archive
    uint32_t size = 0;       // bytes; 0 for a directory
    uint16_t dos_date = 0;   // as a DOS directory entry stores them
    uint16_t dos_time = 0;
    bool directory() const { return (attributes & 0x10) != 0; }
};

// What DOS's allocation information reports: the medium's own cluster and size. Nothing
// is ever free on a read-only medium.
struct Allocation {
    uint32_t cluster_bytes = 0;
    uint32_t total_clusters = 0;
    uint32_t free_clusters = 0;
};

enum class ImageKind { fat12, fat16, iso9660 };

// A file's bytes within the image: file_offset..file_offset+length of the file lie at
// image_offset in the image file.
struct Extent {
    uint64_t file_offset = 0;
    uint64_t image_offset = 0;
    uint64_t length = 0;
};

class ImageVolume {
  public:
    ~ImageVolume();
    ImageVolume(const ImageVolume&) = delete;
    ImageVolume& operator=(const ImageVolume&) = delete;

    ImageKind kind() const { return kind_; }
    // A FAT volume the size of a floppy (160 KB to 2.88 MB) in an image with no partition
    // table: the medium a PC has in drive A: or B:.
    bool floppy() const { return floppy_; }
    const std::string& label() const { return label_; }
    Allocation allocation() const { return allocation_; }
    // The host descriptor holding the image's bytes as they are (read-only), for copying
    // straight out of it: a file's image offset lies at source().host_offset() more in
    // it. -1 when the image's bytes lie in no host file as they are (raw CD sectors, a
    // decoded floppy).
    int descriptor() const { return source_->descriptor(); }
    const ImageSource& source() const { return *source_; }
    // Exactly n bytes of the image at offset; false on an error or past its end.
    bool read_image(uint64_t offset, void* buf, size_t n) const {
        return source_->read(offset, buf, n);
    }
    // Irregularities that do not stop the medium from being read, such as FAT copies
    // that differ.
    const std::vector<std::string>& notes() const { return notes_; }

    // Valid for every node that list, lookup or resolve gave.
    const ImageEntry& entry(NodeId node) const;
    // Whether reading the file, or listing the directory, fails because the image is
    // damaged there: a broken chain, a cluster or extent past the image's end.
    bool damaged(NodeId node) const;

    // The entries of directory dir in the medium's order. 0, -ENOTDIR, or -EIO for a
    // directory whose entries could not be read.
    int list(NodeId dir, std::vector<NodeId>& out) const;
    // The entry of directory dir whose DOS name is name (any case). 0, -ENOENT, -ENOTDIR
    // or -EIO.
    int lookup(NodeId dir, std::string_view name, NodeId& out) const;
    // A path below the root, components separated by '\' or '/': "\SUB\FILE.TXT". 0,
    // -ENOENT, -ENOTDIR or -EIO.
    int resolve(std::string_view path, NodeId& out) const;

    // Up to n bytes of the file from offset, never past its end: the count read (0 at or
    // past the end), -EISDIR, -EINVAL for a node not of this volume, or -EIO when the
    // image is damaged there.
    ssize_t read(NodeId file, uint64_t offset, void* buf, size_t n) const;
    // Where a file stored in one piece starts in the image, so that it can be copied
    // with copy_file_range from descriptor(); nothing for a fragmented or damaged file.
    // An empty file is one piece at offset 0.
    std::optional<uint64_t> contiguous_extent(NodeId file) const;
    // The pieces of the file in order; empty for a damaged file or a directory.
    std::vector<Extent> runs(NodeId file) const;

    // Filled by the readers of each format.
    struct Node {
        ImageEntry entry;
        NodeId parent = 0;
        std::vector<NodeId> children;
        uint32_t first_run = 0;
        uint32_t run_count = 0;
        bool damaged = false;
    };
    ImageVolume(int fd, uint64_t image_bytes, ImageKind kind);  // the volume owns fd
    ImageVolume(std::shared_ptr<const ImageSource> source, ImageKind kind);
    // A new entry of directory parent; nothing when the directory has an entry of that
    // name already (the first one counts, as DOS finds the first).
    std::optional<NodeId> add(NodeId parent, const ImageEntry& entry);
    Node& node(NodeId id) { return nodes_[id]; }
    size_t node_count() const { return nodes_.size(); }
    // The next piece of the file; all pieces of one file are added before another's.
    void add_run(NodeId file, uint64_t image_offset, uint64_t length);
    void set_kind(ImageKind kind) { kind_ = kind; }
    void set_floppy(bool floppy) { floppy_ = floppy; }
    void set_label(std::string label) { label_ = std::move(label); }
    void set_allocation(Allocation a) { allocation_ = a; }
    void note(std::string text) { notes_.push_back(std::move(text)); }
    uint64_t image_bytes() const { return image_bytes_; }

  private:
    std::string key(NodeId parent, std::string_view name) const;

    std::shared_ptr<const ImageSource> source_;
    uint64_t image_bytes_;
    ImageKind kind_;
    bool floppy_ = false;
    std::string label_;
    Allocation allocation_;
    std::vector<std::string> notes_;
    std::vector<Node> nodes_;
    std::vector<Extent> runs_;
    std::unordered_map<std::string, NodeId> names_;  // key(parent, name) -> entry
};

// Opens the image in the host file behind fd (which stays the caller's; the volume keeps
// a duplicate): a FAT12 or FAT16 volume at the start of the image or in the first FAT
// partition of its MBR, or an ISO 9660 volume. Nothing, with the reason in reason, for
// anything else or a volume too broken to be read at all.
std::unique_ptr<ImageVolume> open_image(int fd, std::string& reason);
std::unique_ptr<ImageVolume> open_image_file(const std::filesystem::path& path,
                                             std::string& reason);
// The same for an image whose bytes come from source (a CD image's data track, a decoded
// floppy).
std::unique_ptr<ImageVolume> open_image_source(std::shared_ptr<const ImageSource> source,
                                               std::string& reason);

// Whether the host file presents itself as a disk image, so that a reader's refusal of it
// is worth saying: a name ending in .img, .ima, .iso or .dsk (any case), a first sector
// that ends in 55h AAh (a boot sector or an MBR) or starts with a boot sector's jump, or a
// disc's "CD001" at block 16. Any other file is plainly no image.
bool presents_as_image(const std::filesystem::path& path);

// The most entries a volume may have; more is refused as a broken image, so that no image
// makes the index grow without bound.
inline constexpr size_t max_entries = 1 << 20;

namespace detail {
// The readers behind open_image, each on a volume it fills. False with a reason when the
// image is not of its format or cannot be read.
bool read_fat(ImageVolume& volume, std::string& reason);
bool read_iso(ImageVolume& volume, std::string& reason);
// Whether the image looks like a FAT volume (boot sector or MBR) or an ISO 9660 one.
bool looks_like_iso(const ImageSource& source);
// Reads exactly n bytes of the image file at offset; false on an error or a short file.
bool read_exact(int fd, uint64_t offset, void* buf, size_t n);
}  // namespace detail

}  // namespace platform::dos::images

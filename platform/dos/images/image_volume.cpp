/*
 * Keeps a medium's directory tree as an index in memory and serves names and file bytes from it.
 * Opening tries the FAT reader, then the ISO 9660 one; the reader that accepts the image fills the
 * volume through add and add_run. After that a path goes through resolve and lookup to a node
 * number, the node points to its stretch of runs_, and read turns file offsets into image offsets
 * for the source. The lookups and reads are const and change nothing in the volume, which is what
 * lets threads share it.
 */
#include "platform/dos/images/image_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dos/host_paths.h"
#include "platform/host/eintr.h"

namespace platform::dos::images {

ImageVolume::ImageVolume(int fd, uint64_t image_bytes, ImageKind kind)
    : ImageVolume(host_file_source(fd, 0, image_bytes), kind) {}

// image_bytes_ is taken from the member source_, as the parameter has been moved from by then;
// this relies on source_ being declared before image_bytes_.
ImageVolume::ImageVolume(std::shared_ptr<const ImageSource> source, ImageKind kind)
    : source_(std::move(source)), image_bytes_(source_->size()), kind_(kind) {
    // The root must be node 0, matching root_node, and exist before the first add, which appends
    // to its parent's children.
    Node root;
    root.entry.attributes = 0x10;
    nodes_.push_back(root);
}

ImageVolume::~ImageVolume() = default;

// The number holds no backslash, so the first one ends it and two different pairs cannot give the
// same key: SETUP.INF in node 3 becomes "3\SETUP.INF".
std::string ImageVolume::key(NodeId parent, std::string_view name) const {
    std::string k = std::to_string(parent);
    k += '\\';
    k += name;
    return k;
}

// The new node's number is the size of nodes_ before the push, and emplace leaves an existing
// name's entry alone. The name must already be in the form canonical_component gives, since lookup
// searches for that. Growing nodes_ can move its elements, so a reference from node() must not be
// kept across a call.
std::optional<NodeId> ImageVolume::add(NodeId parent, const ImageEntry& entry) {
    auto [it, fresh] = names_.emplace(key(parent, entry.name), static_cast<NodeId>(nodes_.size()));
    if (!fresh) {
        return std::nullopt;
    }
    Node n;
    n.entry = entry;
    n.parent = parent;
    n.first_run = static_cast<uint32_t>(runs_.size());
    nodes_.push_back(std::move(n));
    nodes_[parent].children.push_back(it->second);
    return it->second;
}

void ImageVolume::add_run(NodeId file, uint64_t image_offset, uint64_t length) {
    Node& n = nodes_[file];
    // A file's runs are added in one go, so they stay together in runs_.
    if (n.run_count == 0) {
        n.first_run = static_cast<uint32_t>(runs_.size());
    }
    uint64_t file_offset = 0;
    if (n.run_count > 0) {
        const Extent& last = runs_[n.first_run + n.run_count - 1];
        // Each run starts where the one before it ended, so a file's runs are sorted and without
        // gaps, as the binary search in read requires.
        file_offset = last.file_offset + last.length;
        // Adjacent pieces merge: 512 bytes at 1024 and then 512 at 1536 become one run of 1024
        // bytes, which lets contiguous_extent see the file as one piece. runs_.back() is this
        // file's last run only while no other file's runs have come in between.
        if (last.image_offset + last.length == image_offset) {
            runs_.back().length += length;
            return;
        }
    }
    runs_.push_back(Extent{file_offset, image_offset, length});
    ++n.run_count;
}

// Throws std::out_of_range for an unknown node, where damaged answers false.
const ImageEntry& ImageVolume::entry(NodeId node) const {
    return nodes_.at(node).entry;
}

bool ImageVolume::damaged(NodeId node) const {
    return node < nodes_.size() && nodes_[node].damaged;
}

int ImageVolume::list(NodeId dir, std::vector<NodeId>& out) const {
    out.clear();
    if (dir >= nodes_.size() || !nodes_[dir].entry.directory()) {
        return -ENOTDIR;
    }
    if (nodes_[dir].damaged) {
        return -EIO;
    }
    out = nodes_[dir].children;
    return 0;
}

int ImageVolume::lookup(NodeId dir, std::string_view name, NodeId& out) const {
    if (dir >= nodes_.size() || !nodes_[dir].entry.directory()) {
        return -ENOTDIR;
    }
    // A directory may have gained entries before its damage was found; failing here keeps a
    // partial listing from passing as "no such file".
    if (nodes_[dir].damaged) {
        return -EIO;
    }
    std::string canon;
    if (!canonical_component(name, canon)) {
        return -ENOENT;
    }
    auto it = names_.find(key(dir, canon));
    if (it == names_.end()) {
        return -ENOENT;
    }
    out = it->second;
    return 0;
}

// Empty components are skipped, so leading, doubled and trailing separators have no effect, and ""
// or "\" gives the root. On an error out is left as it was.
int ImageVolume::resolve(std::string_view path, NodeId& out) const {
    NodeId at = root_node;
    size_t i = 0;
    while (i < path.size()) {
        size_t end = path.find_first_of("\\/", i);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view comp = path.substr(i, end - i);
        i = end + 1;
        if (comp.empty()) {
            continue;
        }
        int err = lookup(at, comp, at);
        if (err) {
            return err;
        }
    }
    out = at;
    return 0;
}

ssize_t ImageVolume::read(NodeId file, uint64_t offset, void* buf, size_t n) const {
    if (file >= nodes_.size()) {
        return -EINVAL;
    }
    const Node& nd = nodes_[file];
    if (nd.entry.directory()) {
        return -EISDIR;
    }
    if (nd.damaged) {
        return -EIO;
    }
    uint64_t size = nd.entry.size;
    if (offset >= size) {
        return 0;
    }
    // Clamped to the end of the file: 500 bytes at offset 900 of a 1000-byte file become 100.
    // SSIZE_MAX keeps the count within the return type.
    n = static_cast<size_t>(std::min<uint64_t>({n, size - offset, SSIZE_MAX}));
    auto first = runs_.begin() + nd.first_run;
    auto last = first + nd.run_count;
    auto* out = static_cast<unsigned char*>(buf);
    size_t done = 0;
    while (done < n) {
        uint64_t at = offset + done;
        // The run holding at: the last one that starts at or before it.
        auto r = std::upper_bound(
            first, last, at, [](uint64_t v, const Extent& run) { return v < run.file_offset; });
        if (r == first) {
            return -EIO;
        }
        --r;
        uint64_t in = at - r->file_offset;
        if (in >= r->length) {
            return -EIO;  // the runs do not cover the file: never read what lies beyond
        }
        // A read may span runs. With runs of 1024 bytes at image offsets 4096 and 8192, 100 bytes
        // from file offset 1000 take 24 at 5096, then 76 at 8192. If a later piece fails, the
        // whole call returns -EIO, though buf already holds the earlier ones.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - done, r->length - in));
        if (!source_->read(r->image_offset + in, out + done, chunk)) {
            return -EIO;  // a read error, or the image shrank since it was opened
        }
        ssize_t got = static_cast<ssize_t>(chunk);
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

std::optional<uint64_t> ImageVolume::contiguous_extent(NodeId file) const {
    if (file >= nodes_.size()) {
        return std::nullopt;
    }
    const Node& nd = nodes_[file];
    if (nd.entry.directory() || nd.damaged || nd.run_count > 1) {
        return std::nullopt;
    }
    if (nd.run_count == 0) {
        return 0;
    }
    return runs_[nd.first_run].image_offset;
}

std::vector<Extent> ImageVolume::runs(NodeId file) const {
    if (file >= nodes_.size() || nodes_[file].damaged || nodes_[file].entry.directory()) {
        return {};
    }
    const Node& nd = nodes_[file];
    return std::vector<Extent>(runs_.begin() + nd.first_run,
                               runs_.begin() + nd.first_run + nd.run_count);
}

std::unique_ptr<ImageVolume> open_image(int fd, std::string& reason) {
    reason.clear();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "the image is not a regular file";
        return nullptr;
    }
    if (st.st_size == 0) {
        reason = "the file is empty";
        return nullptr;
    }
    // The duplicate shares the caller's file position, which does no harm as read_exact uses pread
    // and neither uses nor moves it.
    int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        reason = "the image cannot be opened";
        return nullptr;
    }
    return open_image_source(host_file_source(own, 0, static_cast<uint64_t>(st.st_size)), reason);
}

std::unique_ptr<ImageVolume> open_image_source(std::shared_ptr<const ImageSource> source,
                                               std::string& reason) {
    reason.clear();
    // A boot sector decides first: a floppy may well hold the bytes of a CD's descriptor
    // in a file at the place where a CD has its own. The FAT reader settles the FAT type.
    auto v = std::make_unique<ImageVolume>(source, ImageKind::fat12);
    if (detail::read_fat(*v, reason)) {
        return v;
    }
    if (!detail::looks_like_iso(*source)) {
        return nullptr;
    }
    // Starts from a fresh volume, so nothing the FAT attempt may have added is left in the index.
    // When the image does not look like ISO either, the FAT reader's reason is the one returned.
    v = std::make_unique<ImageVolume>(source, ImageKind::iso9660);
    reason.clear();
    if (!detail::read_iso(*v, reason)) {
        return nullptr;
    }
    return v;
}

std::unique_ptr<ImageVolume> open_image_file(const std::filesystem::path& path,
                                             std::string& reason) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "the image cannot be opened";
        return nullptr;
    }
    auto v = open_image(fd, reason);
    ::close(fd);
    // Closing fd above does not affect the volume, which reads through its own duplicate.
    return v;
}

bool presents_as_image(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".img" || ext == ".ima" || ext == ".iso" || ext == ".dsk") {
        return true;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    uint8_t sector[512];
    uint8_t disc[5];
    bool boot =
        detail::read_exact(fd, 0, sector, sizeof sector) &&
        (sector[0] == 0xEB || sector[0] == 0xE9 || (sector[510] == 0x55 && sector[511] == 0xAA));
    // The identifier follows the descriptor's type byte, hence 16 * 2048 + 1 = 32769. A file too
    // short for either probe simply fails that one.
    bool cd = detail::read_exact(fd, 16 * 2048 + 1, disc, sizeof disc) &&
              std::memcmp(disc, "CD001", sizeof disc) == 0;
    ::close(fd);
    return boot || cd;
}

namespace detail {

// pread may return fewer bytes than asked, so the loop goes on from where it stopped. A return of
// 0 means the end of the file and counts as failure; buf may then be partly filled.
bool read_exact(int fd, uint64_t offset, void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t got = retry_eintr([&] { return ::pread(fd, p, n, static_cast<off_t>(offset)); });
        if (got <= 0) {
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace detail

}  // namespace platform::dos::images

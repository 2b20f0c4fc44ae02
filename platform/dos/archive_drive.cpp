// The archive drive: the archive's headers walked once at open into an index of DOS
// names; each file then read by streaming its member through a libarchive reader of its
// own, taken from a small pool of readers left after earlier members, so that files read
// in the archive's order never make a reader start again from the beginning.
#include "platform/dos/archive_drive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/medium.h"
#include "platform/host/eintr.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kMaxReaders = 16;
constexpr size_t kMaxDepth = 32;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;  // what DOS can address

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

struct Node {
    Entry entry;
    bool listed = true;  // false for a top folder whose name DOS cannot spell
    size_t member = 0;   // the member's index in the archive's order
    std::vector<size_t> children;
};

// A reader positioned before the header of member next: one reading a zip's members
// straight from the offset of a local header (through our callbacks, pread at its own
// position), or one walking the archive from its start on a file description of its own.
struct Reader {
    ArchivePtr a;
    int own_fd = -1;     // the walking reader's own description of the archive
    int shared_fd = -1;  // the archive's, for pread
    uint64_t pos = 0;    // where the next pread reads
    std::vector<char> block;
    size_t next = 0;
    ~Reader() {
        a.reset();
        if (own_fd >= 0) {
            ::close(own_fd);
        }
    }
};

la_ssize_t read_block(struct archive*, void* data, const void** out) {
    auto* r = static_cast<Reader*>(data);
    ssize_t got = retry_eintr([&] {
        return ::pread(r->shared_fd, r->block.data(), r->block.size(), static_cast<off_t>(r->pos));
    });
    if (got < 0) {
        return -1;
    }
    r->pos += static_cast<uint64_t>(got);
    *out = r->block.data();
    return got;
}

la_int64_t skip_bytes(struct archive*, void* data, la_int64_t n) {
    static_cast<Reader*>(data)->pos += static_cast<uint64_t>(n);
    return n;
}

std::string library_reason(archive* a) {
    const char* text = a ? archive_error_string(a) : nullptr;
    return std::string("libarchive cannot read it: ") + (text ? text : "unknown error");
}

class Archive {
  public:
    Archive(int fd, ArchiveKind kind) : fd_(fd), kind_(kind) {}
    ~Archive() { ::close(fd_); }

    // A zip's members are read each from its own local header, found when the archive is
    // indexed with libarchive's streaming reader; any other archive (a 7z, whose members
    // may share one compressed stream, or a zip the streaming reader cannot walk) by
    // readers walking it from the start.
    void read_directly(std::vector<uint64_t> headers) {
        headers_ = std::move(headers);
        direct_ = true;
    }

    // A reader at offset from: with our callbacks for a zip's streaming reader, or on a
    // description of its own (as it seeks) for a walking reader.
    std::unique_ptr<Reader> fresh(bool streaming, uint64_t from, std::string& reason) const {
        auto r = std::make_unique<Reader>();
        r->a.reset(archive_read_new());
        if (!r->a) {
            reason = "the archive cannot be opened";
            return nullptr;
        }
        int rc;
        if (streaming) {
            r->shared_fd = fd_;
            r->pos = from;
            r->block.resize(kBlock);
            archive_read_support_format_zip_streamable(r->a.get());
            archive_read_set_read_callback(r->a.get(), read_block);
            archive_read_set_skip_callback(r->a.get(), skip_bytes);
            archive_read_set_callback_data(r->a.get(), r.get());
            rc = archive_read_open1(r->a.get());
        } else {
            std::string self = "/proc/self/fd/" + std::to_string(fd_);
            r->own_fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
            if (r->own_fd < 0) {
                reason = "the archive cannot be opened";
                return nullptr;
            }
            if (kind_ == ArchiveKind::zip) {
                archive_read_support_format_zip_seekable(r->a.get());
            } else {
                archive_read_support_format_7zip(r->a.get());
            }
            rc = archive_read_open_fd(r->a.get(), r->own_fd, kBlock);
        }
        if (rc != ARCHIVE_OK) {
            reason = library_reason(r->a.get());
            return nullptr;
        }
        return r;
    }

    // A reader whose current member is member, its data not yet read; nothing when the
    // archive no longer reads up to it.
    std::unique_ptr<Reader> reader_at(size_t member) {
        std::string reason;
        archive_entry* e = nullptr;
        if (direct_) {
            std::unique_ptr<Reader> r = fresh(true, headers_.at(member), reason);
            if (!r || archive_read_next_header(r->a.get(), &e) != ARCHIVE_OK) {
                return nullptr;
            }
            r->next = member + 1;
            return r;
        }
        std::unique_ptr<Reader> r;
        {
            std::lock_guard<std::mutex> hold(lock_);
            auto best = pool_.end();
            for (auto it = pool_.begin(); it != pool_.end(); ++it) {
                if ((*it)->next <= member && (best == pool_.end() || (*it)->next > (*best)->next)) {
                    best = it;
                }
            }
            if (best != pool_.end()) {
                r = std::move(*best);
                pool_.erase(best);
            }
        }
        if (!r && !(r = fresh(false, 0, reason))) {
            return nullptr;
        }
        while (r->next <= member) {
            int rc = archive_read_next_header(r->a.get(), &e);
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                return nullptr;
            }
            ++r->next;
        }
        return r;
    }

    // A reader done with member next - 1, kept for the members after it.
    void give_back(std::unique_ptr<Reader> r) {
        if (direct_) {
            return;  // a reader for one member only
        }
        std::lock_guard<std::mutex> hold(lock_);
        if (pool_.size() >= kMaxReaders) {
            auto lowest = std::min_element(pool_.begin(), pool_.end(),
                                           [](auto& x, auto& y) { return x->next < y->next; });
            pool_.erase(lowest);
        }
        pool_.push_back(std::move(r));
    }

    ArchiveKind kind() const { return kind_; }

    // The entry of directory parent named name (a DOS name), if there is one.
    std::optional<size_t> child(size_t parent, const std::string& name) const {
        auto it = names.find(key(parent, name));
        if (it == names.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    static std::string key(size_t parent, const std::string& name) {
        return std::to_string(parent) + '\\' + name;
    }

    std::vector<Node> nodes;
    std::unordered_map<std::string, size_t> names;  // key(parent, name) -> node
    uint64_t total_bytes = 0;

  private:
    int fd_;
    ArchiveKind kind_;
    bool direct_ = false;
    std::vector<uint64_t> headers_;  // each member's local header, when read directly
    std::mutex lock_;
    std::vector<std::unique_ptr<Reader>> pool_;
};

class ArchiveFile final : public File {
  public:
    ArchiveFile(std::shared_ptr<Archive> archive, const Node& node)
        : archive_(std::move(archive)), node_(node) {}
    ~ArchiveFile() override { release(); }

    uint64_t size() const override { return node_.entry.size; }
    struct timespec mtime() const override {
        return node_.entry.mtime;
    }
    bool host_extent(int&, uint64_t&) const override { return false; }
    int descriptor() const override { return -1; }

    long read_at(uint64_t offset, void* buf, size_t n) override {
        uint64_t size = node_.entry.size;
        if (offset >= size || n == 0) {
            return 0;
        }
        n = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
        // A member reads only forward: an earlier offset starts it again.
        if (reader_ && offset < at_) {
            release();
        }
        if (!reader_) {
            reader_ = archive_->reader_at(node_.member);
            at_ = 0;
            if (!reader_) {
                errno = EIO;
                return -1;
            }
        }
        std::vector<uint8_t> skip;
        while (at_ < offset) {
            skip.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, offset - at_)));
            if (!pull(skip.data(), skip.size())) {
                return -1;
            }
        }
        if (!pull(static_cast<uint8_t*>(buf), n)) {
            return -1;
        }
        if (at_ == size) {
            // The member's end: the library checks its CRC only once it is read past.
            uint8_t probe;
            la_ssize_t more = archive_read_data(reader_->a.get(), &probe, 1);
            if (more != 0) {
                reader_.reset();
                errno = EIO;
                return -1;
            }
            release();
        }
        return static_cast<long>(n);
    }

  private:
    bool pull(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            la_ssize_t got = archive_read_data(reader_->a.get(), out + done, n - done);
            if (got <= 0) {
                // Damage, or a member shorter than its header said.
                reader_.reset();
                errno = EIO;
                return false;
            }
            done += static_cast<size_t>(got);
            at_ += static_cast<uint64_t>(got);
        }
        return true;
    }

    void release() {
        if (reader_) {
            archive_->give_back(std::move(reader_));
        }
    }

    std::shared_ptr<Archive> archive_;
    const Node& node_;
    std::unique_ptr<Reader> reader_;
    uint64_t at_ = 0;
};

bool is_inf(const Entry& e) {
    return !e.directory && e.name.size() > 4 && e.name.compare(e.name.size() - 4, 4, ".INF") == 0;
}

class ArchiveDrive final : public Drive {
  public:
    ArchiveDrive(std::shared_ptr<Archive> archive, size_t root)
        : archive_(std::move(archive)), root_(root) {}

    bool readonly() const override { return true; }

    WORD find(const DosPath& path, bool, Entry& out) override {
        size_t node = 0;
        WORD err = walk(path, node);
        if (err == 0) {
            out = archive_->nodes[node].entry;
        }
        return err;
    }

    WORD find_for_create(const DosPath& path, Entry& out, bool& exists) override {
        exists = true;
        WORD err = find(path, false, out);
        if (err == DOSERR_FILE_NOT_FOUND) {
            out = Entry{};
            out.name = path.back();
            exists = false;
            return 0;
        }
        return err;
    }

    WORD list(const DosPath& dir, std::vector<Entry>& out) override {
        size_t node = 0;
        if (walk(dir, node) != 0 || !archive_->nodes[node].entry.directory) {
            return DOSERR_PATH_NOT_FOUND;
        }
        out.clear();
        for (size_t c : archive_->nodes[node].children) {
            if (archive_->nodes[c].listed) {
                out.push_back(archive_->nodes[c].entry);
            }
        }
        return 0;
    }

    WORD open(const DosPath& path, BYTE mode, std::unique_ptr<File>& out) override {
        size_t node = 0;
        WORD err = walk(path, node);
        if (err) {
            return err;
        }
        if (archive_->nodes[node].entry.directory) {
            return DOSERR_ACCESS_DENIED;
        }
        if (mode != DOS_OPEN_READ) {
            return DOSERR_WRITE_PROTECT;
        }
        out = std::make_unique<ArchiveFile>(archive_, archive_->nodes[node]);
        return 0;
    }

    bool space(DriveSpace& out) override {
        out.cluster_bytes = 2048;
        out.total_bytes = (archive_->total_bytes + 2047) / 2048 * 2048;
        out.free_bytes = 0;
        return true;
    }

  private:
    WORD walk(const DosPath& path, size_t& node) const {
        node = root_;
        for (size_t i = 0; i < path.size(); ++i) {
            bool last = i + 1 == path.size();
            std::optional<size_t> next = archive_->child(node, path[i]);
            if (!next || !archive_->nodes[*next].listed) {
                return last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
            }
            if (!last && !archive_->nodes[*next].entry.directory) {
                return DOSERR_PATH_NOT_FOUND;
            }
            node = *next;
        }
        return 0;
    }

    std::shared_ptr<Archive> archive_;
    size_t root_;
};

// Builds the tree of DOS names from the members' paths.
class Indexer {
  public:
    explicit Indexer(Archive& a) : a_(a) {
        Node root;
        root.entry.directory = true;
        a_.nodes.push_back(root);
    }

    // False, with the reason, for a member the archive must be refused for.
    bool add(archive_entry* e, size_t member, std::string& reason) {
        const char* raw = archive_entry_pathname_utf8(e);
        if (!raw) {
            raw = archive_entry_pathname(e);
        }
        std::string name = raw ? raw : "";
        name_bytes_ += name.size();
        mode_t type = archive_entry_filetype(e);
        if (!admissible(e, name, type, reason)) {
            return false;
        }
        std::vector<std::string> comps;
        if (!split(name, comps)) {
            reason = "the archive names a file outside itself (" + excerpt(name) + ")";
            return false;
        }
        if (comps.empty()) {
            return true;
        }
        ++members_;
        if (type == AE_IFREG) {
            ++files_;
            last_file_ = member;
            last_file_size_ =
                archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
        }
        place(e, member, comps, type);
        return true;
    }

    size_t files() const { return files_; }
    size_t last_file() const { return last_file_; }
    uint64_t last_file_size() const { return last_file_size_; }

    // The medium's folder: the root when an INF lies at the top, else the one folder at
    // the top when an INF lies in it.
    std::optional<size_t> medium_root() const {
        auto has_inf = [&](size_t dir) {
            const auto& ch = a_.nodes[dir].children;
            return std::any_of(ch.begin(), ch.end(),
                               [&](size_t c) { return is_inf(a_.nodes[c].entry); });
        };
        if (has_inf(0)) {
            return 0;
        }
        const auto& top = a_.nodes[0].children;
        if (top.size() == 1 && a_.nodes[top[0]].entry.directory && has_inf(top[0])) {
            return top[0];
        }
        return std::nullopt;
    }

  private:
    // False, with the reason, for a member that is not a plain file or folder, or one too
    // many.
    bool admissible(archive_entry* e, const std::string& name, mode_t type,
                    std::string& reason) const {
        if (a_.nodes.size() >= max_archive_entries || name_bytes_ > max_archive_name_bytes) {
            reason = "the archive has too many entries";
            return false;
        }
        if (type == AE_IFLNK || archive_entry_hardlink(e) || archive_entry_symlink(e)) {
            reason = "the archive holds a link (" + excerpt(name) + ")";
            return false;
        }
        if (type != AE_IFREG && type != AE_IFDIR) {
            reason = "the archive holds a special file (" + excerpt(name) + ")";
            return false;
        }
        if (archive_entry_is_encrypted(e)) {
            reason = "the archive is encrypted";
            return false;
        }
        return true;
    }

    // Puts the member's listed names into the tree, its folders first.
    void place(archive_entry* e, size_t member, const std::vector<std::string>& comps,
               mode_t type) {
        size_t at = 0;
        for (size_t i = 0; i < comps.size(); ++i) {
            bool leaf = i + 1 == comps.size();
            bool dir = !leaf || type == AE_IFDIR;
            std::string dos;
            bool hidden = false;
            bool listed = dos_name_of(comps[i], dos, hidden);
            if (!listed && i == 0 && dir) {
                // A top folder may hold the medium whatever its name ("ClipArt Disk 1"):
                // it is kept, out of DOS's sight, in case it becomes the root.
                dos = std::string(1, '\x01') + comps[i];
            } else if (i >= kMaxDepth || !listed) {
                return;  // a name DOS cannot show, or too deep for a DOS path
            }
            std::optional<size_t> child = a_.child(at, dos);
            if (child) {
                if (!a_.nodes[*child].entry.directory || !dir) {
                    return;  // of two members with one DOS name, the first counts
                }
                at = *child;
                continue;
            }
            Node n;
            n.listed = listed;
            n.entry.name = dos;
            n.entry.hidden = hidden;
            n.entry.directory = dir;
            if (leaf) {
                n.member = member;
                n.entry.mtime.tv_sec = archive_entry_mtime(e);
                n.entry.mtime.tv_nsec = archive_entry_mtime_nsec(e);
                n.entry.readonly = (archive_entry_perm(e) & 0200) == 0;
                if (!dir) {
                    int64_t size = archive_entry_size(e);
                    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
                        return;  // larger than DOS can hold
                    }
                    n.entry.size = static_cast<uint64_t>(size);
                    a_.total_bytes += n.entry.size;
                }
            }
            size_t id = a_.nodes.size();
            a_.nodes.push_back(n);
            a_.nodes[at].children.push_back(id);
            a_.names[Archive::key(at, dos)] = id;
            at = id;
        }
    }

    static std::string excerpt(const std::string& s) {
        std::string out;
        for (char c : s.substr(0, 80)) {
            out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        }
        return s.size() > 80 ? out + "..." : out;
    }

    // The path's components; false for one that would leave the root: absolute, with a
    // drive letter, or with "..".
    static bool split(const std::string& name, std::vector<std::string>& out) {
        if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
            return false;
        }
        size_t i = 0;
        while (i <= name.size()) {
            size_t end = name.find_first_of("/\\", i);
            if (end == std::string::npos) {
                end = name.size();
            }
            std::string comp = name.substr(i, end - i);
            i = end + 1;
            if (comp.empty() || comp == ".") {
                continue;
            }
            if (comp == ".." || comp.find(':') != std::string::npos) {
                return false;
            }
            out.push_back(comp);
        }
        return true;
    }

    Archive& a_;
    size_t name_bytes_ = 0;
    size_t members_ = 0;
    size_t files_ = 0;
    size_t last_file_ = 0;
    uint64_t last_file_size_ = 0;
};

enum class Walk { indexed, refused, unreadable };

// Every header of the archive, through the indexer when there is one, its path name to
// names; with the streaming zip reader, the offset of each member's local header to
// headers. The central directory (the walking reader's) is what the index is made from:
// only it tells a link from a file.
Walk walk_archive(Archive& a, bool streaming, Indexer* index, std::vector<std::string>& names,
                  std::vector<uint64_t>* headers, std::string& reason) {
    std::unique_ptr<Reader> r = a.fresh(streaming, 0, reason);
    if (!r) {
        return Walk::unreadable;
    }
    archive_entry* e = nullptr;
    int rc;
    while ((rc = archive_read_next_header(r->a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (headers) {
            headers->push_back(static_cast<uint64_t>(archive_read_header_position(r->a.get())));
        }
        const char* name = archive_entry_pathname(e);
        names.emplace_back(name ? name : "");
        if (names.size() > max_archive_entries) {
            reason = "the archive has too many entries";
            return Walk::refused;
        }
        if (index && !index->add(e, names.size() - 1, reason)) {
            return Walk::refused;
        }
    }
    if (rc != ARCHIVE_EOF) {
        reason = library_reason(r->a.get());
        return Walk::unreadable;
    }
    return Walk::indexed;
}

// The one member, unpacked into an anonymous memory file; -1 with the reason on failure.
int unpack_member(Archive& a, size_t member, uint64_t size, std::string& reason) {
    if (size > max_archived_image_bytes) {
        reason = "the disk image in the archive is larger than 900 MB";
        return -1;
    }
    std::unique_ptr<Reader> r = a.reader_at(member);
    int fd = ::memfd_create("clipsetup-image", MFD_CLOEXEC);
    if (!r || fd < 0) {
        reason = "the disk image in the archive cannot be read";
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    std::vector<uint8_t> buf(kBlock);
    uint64_t done = 0;
    for (;;) {
        la_ssize_t got = archive_read_data(r->a.get(), buf.data(), buf.size());
        if (got == 0) {
            break;
        }
        done += got > 0 ? static_cast<uint64_t>(got) : 0;
        if (got < 0 || done > max_archived_image_bytes ||
            ::write(fd, buf.data(), static_cast<size_t>(got)) != got) {
            reason = got < 0
                         ? "the disk image in the archive is damaged: " + library_reason(r->a.get())
                         : "the disk image in the archive is larger than 900 MB";
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

std::unique_ptr<Drive> open_archive_drive(const fs::path& path, ArchiveKind kind,
                                          std::string& reason, bool& floppy) {
    reason.clear();
    floppy = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "the archive cannot be opened";
        return nullptr;
    }
    auto a = std::make_shared<Archive>(fd, kind);
    Indexer index(*a);
    std::vector<std::string> names;
    if (walk_archive(*a, false, &index, names, nullptr, reason) != Walk::indexed) {
        return nullptr;
    }
    // A zip's members are then found at their local headers, when the streaming reader
    // finds the same members in the same order as the central directory gives them.
    std::vector<std::string> local_names;
    std::vector<uint64_t> headers;
    std::string ignored;
    if (kind == ArchiveKind::zip &&
        walk_archive(*a, true, nullptr, local_names, &headers, ignored) == Walk::indexed &&
        local_names == names) {
        a->read_directly(std::move(headers));
    }
    if (std::optional<size_t> root = index.medium_root()) {
        return std::make_unique<ArchiveDrive>(a, *root);
    }
    if (index.files() == 1) {
        int image = unpack_member(*a, index.last_file(), index.last_file_size(), reason);
        if (image < 0) {
            return nullptr;
        }
        std::unique_ptr<Drive> drive = open_medium_fd(image, reason, floppy);
        ::close(image);
        if (!drive) {
            reason = "the one file in the archive is not a disk image: " + reason;
        }
        return drive;
    }
    reason =
        "the archive holds neither a medium's folder (an INF file at its top or one "
        "folder down) nor one disk image";
    return nullptr;
}

}  // namespace platform::dos

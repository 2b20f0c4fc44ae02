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

// A reader positioned before the header of member next.
struct Reader {
    ArchivePtr a;
    int fd = -1;
    size_t next = 0;
    ~Reader() {
        a.reset();
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

class Archive {
  public:
    Archive(int fd, ArchiveKind kind) : fd_(fd), kind_(kind) {}
    ~Archive() { ::close(fd_); }

    // A reader of its own from the start: a file description of its own too, as each
    // reader seeks on it.
    std::unique_ptr<Reader> fresh(std::string& reason) const {
        auto r = std::make_unique<Reader>();
        std::string self = "/proc/self/fd/" + std::to_string(fd_);
        r->fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
        r->a.reset(archive_read_new());
        if (r->fd < 0 || !r->a) {
            reason = "the archive cannot be opened";
            return nullptr;
        }
        if (kind_ == ArchiveKind::zip) {
            archive_read_support_format_zip_seekable(r->a.get());
        } else {
            archive_read_support_format_7zip(r->a.get());
        }
        if (archive_read_open_fd(r->a.get(), r->fd, kBlock) != ARCHIVE_OK) {
            reason = library_reason(r->a.get());
            return nullptr;
        }
        return r;
    }

    // A reader whose current member is member, its data not yet read; nothing when the
    // archive no longer reads up to it.
    std::unique_ptr<Reader> reader_at(size_t member) {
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
        std::string reason;
        if (!r && !(r = fresh(reason))) {
            return nullptr;
        }
        archive_entry* e = nullptr;
        while (r->next <= member) {
            if (archive_read_next_header(r->a.get(), &e) != ARCHIVE_OK) {
                return nullptr;
            }
            ++r->next;
        }
        return r;
    }

    // A reader done with member next - 1, kept for the members after it.
    void give_back(std::unique_ptr<Reader> r) {
        std::lock_guard<std::mutex> hold(lock_);
        if (pool_.size() >= kMaxReaders) {
            auto lowest = std::min_element(pool_.begin(), pool_.end(),
                                           [](auto& x, auto& y) { return x->next < y->next; });
            pool_.erase(lowest);
        }
        pool_.push_back(std::move(r));
    }

    static std::string library_reason(archive* a) {
        const char* text = a ? archive_error_string(a) : nullptr;
        return std::string("libarchive cannot read it: ") + (text ? text : "unknown error");
    }

    std::vector<Node> nodes;
    uint64_t total_bytes = 0;

  private:
    int fd_;
    ArchiveKind kind_;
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
            const Node& at = archive_->nodes[node];
            auto it = std::find_if(at.children.begin(), at.children.end(), [&](size_t c) {
                return archive_->nodes[c].listed && archive_->nodes[c].entry.name == path[i];
            });
            if (it == at.children.end()) {
                return last ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
            }
            if (!last && !archive_->nodes[*it].entry.directory) {
                return DOSERR_PATH_NOT_FOUND;
            }
            node = *it;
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
        if (a_.nodes.size() >= max_archive_entries || name_bytes_ > max_archive_name_bytes) {
            reason = "the archive has too many entries";
            return false;
        }
        mode_t type = archive_entry_filetype(e);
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
                return true;  // a name DOS cannot show, or too deep for a DOS path
            }
            std::optional<size_t> child = child_of(at, dos);
            if (child) {
                if (!a_.nodes[*child].entry.directory || !dir) {
                    return true;  // of two members with one DOS name, the first counts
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
                        return true;  // larger than DOS can hold
                    }
                    n.entry.size = static_cast<uint64_t>(size);
                    a_.total_bytes += n.entry.size;
                }
            }
            size_t id = a_.nodes.size();
            a_.nodes.push_back(n);
            a_.nodes[at].children.push_back(id);
            names_[key(at, dos)] = id;
            at = id;
        }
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

    std::string key(size_t parent, const std::string& name) const {
        return std::to_string(parent) + '\\' + name;
    }
    std::optional<size_t> child_of(size_t parent, const std::string& name) const {
        auto it = names_.find(key(parent, name));
        if (it == names_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    Archive& a_;
    size_t name_bytes_ = 0;
    size_t members_ = 0;
    size_t files_ = 0;
    size_t last_file_ = 0;
    uint64_t last_file_size_ = 0;
    std::unordered_map<std::string, size_t> names_;
};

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
            reason = got < 0 ? "the disk image in the archive is damaged: " +
                                   Archive::library_reason(r->a.get())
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
    std::unique_ptr<Reader> r = a->fresh(reason);
    if (!r) {
        return nullptr;
    }
    Indexer index(*a);
    archive_entry* e = nullptr;
    size_t member = 0;
    int rc;
    while ((rc = archive_read_next_header(r->a.get(), &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (!index.add(e, member, reason)) {
            return nullptr;
        }
        ++member;
    }
    if (rc != ARCHIVE_EOF) {
        reason = Archive::library_reason(r->a.get());
        return nullptr;
    }
    r.reset();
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

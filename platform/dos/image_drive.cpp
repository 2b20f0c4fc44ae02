#include <time.h>

#include <cerrno>
#include <memory>

#include "platform/dos/dos.h"
#include "platform/dos/drive.h"
#include "platform/dos/images/image_volume.h"

namespace fs = std::filesystem;

namespace platform::dos {

namespace {

using images::ImageEntry;
using images::ImageVolume;
using images::NodeId;

// A DOS date and time as the host's time, read in local time as DOS wrote them; the
// DOS services turn it back into the same date and time.
struct timespec time_of(uint16_t date, uint16_t time) {
    struct tm tm {};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mday == 0) {
        tm.tm_mon = 0;  // a date of nothing reads as the first day DOS knows
        tm.tm_mday = 1;
    }
    struct timespec ts {};
    time_t t = ::mktime(&tm);
    ts.tv_sec = t == static_cast<time_t>(-1) ? 0 : t;
    return ts;
}

Entry entry_of(const ImageEntry& e) {
    Entry out;
    out.name = e.name;
    out.directory = e.directory();
    out.hidden = (e.attributes & 0x02) != 0;
    out.readonly = (e.attributes & 0x01) != 0;
    out.size = e.directory() ? 0 : e.size;
    out.mtime = time_of(e.dos_date, e.dos_time);
    return out;
}

class ImageFile final : public File {
  public:
    ImageFile(std::shared_ptr<const ImageVolume> volume, NodeId node)
        : volume_(std::move(volume)), node_(node) {}

    uint64_t size() const override { return volume_->entry(node_).size; }
    struct timespec mtime() const override {
        const ImageEntry& e = volume_->entry(node_);
        return time_of(e.dos_date, e.dos_time);
    }
    long read_at(uint64_t offset, void* buf, size_t n) override {
        ssize_t got = volume_->read(node_, offset, buf, n);
        if (got < 0) {
            errno = static_cast<int>(-got);
            return -1;
        }
        return static_cast<long>(got);
    }
    bool host_extent(int& fd, uint64_t& offset) const override {
        std::optional<uint64_t> at = volume_->contiguous_extent(node_);
        if (!at || volume_->descriptor() < 0) {
            return false;  // in pieces, or in no host file as it is (raw CD sectors)
        }
        fd = volume_->descriptor();
        offset = volume_->source().host_offset() + *at;
        return true;
    }
    // The data lies inside the image, which holds other files too.
    int descriptor() const override { return -1; }

  private:
    std::shared_ptr<const ImageVolume> volume_;
    NodeId node_;
};

// A disk image: read-only as the original medium was, so the base class refuses every
// write. Names are looked up in the volume's own index, built once when it was opened.
class ImageDrive final : public Drive {
  public:
    explicit ImageDrive(std::shared_ptr<const ImageVolume> volume) : volume_(std::move(volume)) {}

    bool readonly() const override { return true; }

    WORD find(const DosPath& path, bool, Entry& out) override {
        NodeId node = images::root_node;
        WORD err = walk(path, node);
        if (err) {
            return err;
        }
        out = entry_of(volume_->entry(node));
        return 0;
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
        NodeId node = images::root_node;
        if (walk(dir, node) != 0 || !volume_->entry(node).directory()) {
            return DOSERR_PATH_NOT_FOUND;
        }
        std::vector<NodeId> ids;
        out.clear();
        // A directory the image damages lists as empty, as a disk with a bad sector there.
        if (volume_->list(node, ids) != 0) {
            return 0;
        }
        out.reserve(ids.size());
        for (NodeId id : ids) {
            out.push_back(entry_of(volume_->entry(id)));
        }
        return 0;
    }

    WORD open(const DosPath& path, BYTE mode, std::unique_ptr<File>& out) override {
        NodeId node = images::root_node;
        WORD err = walk(path, node);
        if (err) {
            return err;
        }
        if (volume_->entry(node).directory()) {
            return DOSERR_ACCESS_DENIED;
        }
        if (mode != DOS_OPEN_READ) {
            return DOSERR_WRITE_PROTECT;
        }
        out = std::make_unique<ImageFile>(volume_, node);
        return 0;
    }

    bool space(DriveSpace& out) override {
        images::Allocation a = volume_->allocation();
        out.cluster_bytes = a.cluster_bytes;
        out.total_bytes = static_cast<uint64_t>(a.cluster_bytes) * a.total_clusters;
        out.free_bytes = 0;
        return a.cluster_bytes != 0;
    }

  private:
    WORD walk(const DosPath& path, NodeId& node) const {
        node = images::root_node;
        for (size_t i = 0; i < path.size(); ++i) {
            bool last = i + 1 == path.size();
            NodeId next = 0;
            int rc = volume_->lookup(node, path[i], next);
            if (rc == -EIO) {
                // A directory the image damages cannot be read, as a bad sector there.
                return DOSERR_READ_FAULT;
            }
            if (rc != 0) {
                return last && rc != -ENOTDIR ? DOSERR_FILE_NOT_FOUND : DOSERR_PATH_NOT_FOUND;
            }
            if (!last && !volume_->entry(next).directory()) {
                return DOSERR_PATH_NOT_FOUND;
            }
            node = next;
        }
        return 0;
    }

    std::shared_ptr<const ImageVolume> volume_;
};

}  // namespace

std::unique_ptr<Drive> make_image_drive(std::shared_ptr<const images::ImageVolume> volume) {
    return std::make_unique<ImageDrive>(std::move(volume));
}

}  // namespace platform::dos

/*
 * Presents four kinds of storage as one flat, read-only run of bytes: a stretch of a host file,
 * the 2048-byte payloads of raw CD sectors, an image opened by libcdio, and a buffer in memory.
 * Each read checks its range against the source's size first; the two CD sources then go through
 * read_by_sectors, which turns a byte range into whole sectors. A source owns the descriptor or
 * libcdio handle it was given and releases it when destroyed. Scratch buffers are local to each
 * call, so only the libcdio handle needs a lock.
 */
#include "platform/dos/images/image_source.h"

#include <cdio/read.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dos/images/image_volume.h"

namespace platform::dos::images {

namespace {

constexpr uint64_t kSector = 2048;

// Avoids offset + n, which could wrap; the subtraction runs only once offset <= size holds. With
// size 4096 and offset 4000, 96 bytes pass and 97 fail; zero bytes at the very end pass.
bool in_range(uint64_t offset, size_t n, uint64_t size) {
    return offset <= size && n <= size - offset;
}

class HostFileSource final : public ImageSource {
  public:
    HostFileSource(int fd, uint64_t base, uint64_t size) : fd_(fd), base_(base), size_(size) {}
    ~HostFileSource() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* buf, size_t n) const override {
        return in_range(offset, n, size_) && detail::read_exact(fd_, base_ + offset, buf, n);
    }
    int descriptor() const override { return fd_; }
    uint64_t host_offset() const override { return base_; }

  private:
    int fd_;
    uint64_t base_;
    uint64_t size_;
};

// Reads whole 2048-byte sectors for a byte range and copies out the part asked for;
// read_sectors(lsn, count, out) fills count sectors.
template <typename ReadSectors>
bool read_by_sectors(uint64_t offset, void* buf, size_t n, ReadSectors&& read_sectors) {
    auto* out = static_cast<uint8_t*>(buf);
    constexpr uint64_t kBatch = 32;
    std::vector<uint8_t> scratch(kBatch * kSector);
    while (n > 0) {
        uint64_t lsn = offset / kSector;
        uint64_t in = offset % kSector;
        // Rounds up to the sectors the remaining bytes touch, at most 32. For 2000 bytes at offset
        // 3000, lsn is 1 and in is 952, so (952 + 2000 + 2047) / 2048 gives 2 sectors.
        uint64_t count = std::min<uint64_t>(kBatch, (in + n + kSector - 1) / kSector);
        if (!read_sectors(lsn, count, scratch.data())) {
            return false;
        }
        // A batch that does not finish the read ends on a sector boundary, so in is 0 from the
        // second pass on.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, count * kSector - in));
        std::memcpy(out, scratch.data() + in, chunk);
        out += chunk;
        n -= chunk;
        offset += chunk;
    }
    return true;
}

class RawSectorSource final : public ImageSource {
  public:
    RawSectorSource(int fd, uint64_t base, uint32_t sector_bytes, uint32_t data_offset,
                    uint64_t sectors)
        : fd_(fd), base_(base), sector_(sector_bytes), data_(data_offset), sectors_(sectors) {}
    ~RawSectorSource() override { ::close(fd_); }
    uint64_t size() const override { return sectors_ * kSector; }
    bool read(uint64_t offset, void* buf, size_t n) const override {
        if (!in_range(offset, n, size())) {
            return false;
        }
        std::vector<uint8_t> raw;
        return read_by_sectors(offset, buf, n, [&](uint64_t lsn, uint64_t count, uint8_t* to) {
            count = std::min(count, sectors_ - lsn);
            raw.resize(static_cast<size_t>(count * sector_));
            // With 2352-byte sectors and data_ 16, sector 2 starts 4704 bytes after base_ and its
            // payload at 4720. The copy below needs data_ + 2048 to stay within sector_, or it
            // would run past raw on the last sector.
            if (!detail::read_exact(fd_, base_ + lsn * sector_, raw.data(), raw.size())) {
                return false;
            }
            for (uint64_t i = 0; i < count; ++i) {
                std::memcpy(to + i * kSector, raw.data() + i * sector_ + data_, kSector);
            }
            return true;
        });
    }

  private:
    int fd_;
    uint64_t base_;
    uint32_t sector_;
    uint32_t data_;
    uint64_t sectors_;
};

class CdioSource final : public ImageSource {
  public:
    CdioSource(CdIo_t* cdio, uint64_t sectors) : cdio_(cdio), sectors_(sectors) {}
    ~CdioSource() override { cdio_destroy(cdio_); }
    uint64_t size() const override { return sectors_ * kSector; }
    bool read(uint64_t offset, void* buf, size_t n) const override {
        if (!in_range(offset, n, size())) {
            return false;
        }
        return read_by_sectors(offset, buf, n, [&](uint64_t lsn, uint64_t count, uint8_t* to) {
            count = std::min(count, sectors_ - lsn);
            // Held for one batch of at most 32 sectors, so other threads can get in between the
            // batches of a long read.
            std::lock_guard<std::mutex> hold(lock_);
            return cdio_read_data_sectors(cdio_, to, static_cast<lsn_t>(lsn), kSector,
                                          static_cast<uint32_t>(count)) == DRIVER_OP_SUCCESS;
        });
    }

  private:
    CdIo_t* cdio_;
    uint64_t sectors_;
    mutable std::mutex lock_;
};

class MemorySource final : public ImageSource {
  public:
    MemorySource(std::vector<uint8_t> bytes, std::vector<bool> bad, uint32_t sector)
        : bytes_(std::move(bytes)), bad_(std::move(bad)), sector_(sector) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* buf, size_t n) const override {
        if (!in_range(offset, n, bytes_.size())) {
            return false;
        }
        // The whole range is checked before the copy, so a failed read leaves buf untouched. With
        // 512-byte sectors, 20 bytes at offset 500 check sectors 0 and 1. Testing n > 0 first
        // keeps offset + n - 1 from wrapping at offset 0, and sectors beyond the end of bad_ count
        // as readable.
        for (uint64_t s = offset / sector_; n > 0 && s <= (offset + n - 1) / sector_; ++s) {
            if (s < bad_.size() && bad_[s]) {
                return false;
            }
        }
        std::memcpy(buf, bytes_.data() + offset, n);
        return true;
    }

  private:
    std::vector<uint8_t> bytes_;
    std::vector<bool> bad_;
    uint32_t sector_;
};

}  // namespace

std::shared_ptr<ImageSource> memory_source(std::vector<uint8_t> bytes, std::vector<bool> bad,
                                           uint32_t sector_bytes) {
    // A sector size of zero becomes 512, as read divides by it.
    return std::make_shared<MemorySource>(std::move(bytes), std::move(bad),
                                          sector_bytes ? sector_bytes : 512);
}

std::shared_ptr<ImageSource> host_file_source(int fd, uint64_t base, uint64_t size) {
    return std::make_shared<HostFileSource>(fd, base, size);
}

std::shared_ptr<ImageSource> raw_sector_source(int fd, uint64_t base, uint32_t sector_bytes,
                                               uint32_t data_offset, uint64_t sectors) {
    return std::make_shared<RawSectorSource>(fd, base, sector_bytes, data_offset, sectors);
}

std::shared_ptr<ImageSource> cdio_source(CdIo_t* cdio, uint64_t sectors) {
    return std::make_shared<CdioSource>(cdio, sectors);
}

}  // namespace platform::dos::images

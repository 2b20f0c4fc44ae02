// Where an image volume's bytes come from: a host file (a plain image, or a CD track of
// 2048-byte sectors inside one), raw CD sectors read through libcdio or pread, or decoded
// floppy sectors. The readers and the volume see one flat run of bytes, 2048 per sector
// for a CD; any number of threads may read a source at once.
#pragma once

#include <cdio/cdio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::dos::images {

class ImageSource {
  public:
    virtual ~ImageSource() = default;
    // The bytes the source holds.
    virtual uint64_t size() const = 0;
    // Exactly n bytes at offset; false on an error or past the end.
    virtual bool read(uint64_t offset, void* buf, size_t n) const = 0;
    // A host descriptor in which byte o of the source lies at host_offset() + o, for
    // copying straight from it; -1 when the bytes lie in no host file as they are.
    virtual int descriptor() const { return -1; }
    virtual uint64_t host_offset() const { return 0; }
};

// The bytes of host file fd (which the source then owns and closes) from base on, size
// of them.
std::shared_ptr<ImageSource> host_file_source(int fd, uint64_t base, uint64_t size);

// The user data of raw CD sectors in host file fd (owned): sectors of sector_bytes from
// base, the 2048 bytes of each at data_offset in it (16 for Mode 1, 24 for Mode 2 Form 1,
// 8 for Mode 2 without sync and header). sectors of them.
std::shared_ptr<ImageSource> raw_sector_source(int fd, uint64_t base, uint32_t sector_bytes,
                                               uint32_t data_offset, uint64_t sectors);

// Sectors held in memory (a floppy decoded from an image format), sector_bytes each;
// reading any byte of a sector marked bad fails, as the sector could not be read.
std::shared_ptr<ImageSource> memory_source(std::vector<uint8_t> bytes, std::vector<bool> bad,
                                           uint32_t sector_bytes);

// The data sectors of a CD image libcdio opened (the source destroys it): sectors from
// LSN 0 up to last_lsn (exclusive), read with cdio_read_data_sectors under a lock, as the
// library's image drivers keep one file position.
std::shared_ptr<ImageSource> cdio_source(CdIo_t* cdio, uint64_t sectors);

}  // namespace platform::dos::images

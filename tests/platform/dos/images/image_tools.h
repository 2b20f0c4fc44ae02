// Real disk images made at test time with Debian's tools (dosfstools, mtools, xorriso),
// and the byte patches that damage them the way worn media and bad copies do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace image_tools {

// The tool's full path, or empty when it is not installed (PATH, then /usr/sbin, /sbin).
std::string find_tool(const std::string& name);
// Runs the tool without a shell, its output kept apart; true when it exits with 0.
// extra_env entries ("NAME=value") are added to the environment.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
// The first of names that is missing, or empty when all are there.
std::string missing_tool(const std::vector<std::string>& names);

// A FAT image: mkfs.fat -C with the given options and size in KB, then each file put in
// with mmd/mcopy (a path ending in '/' is a directory). Paths are DOS-style upper case
// below the root, with '/' between components. offset_sectors puts the volume at that
// sector of the image (for a partitioned disk).
bool make_fat(const std::filesystem::path& image, const std::vector<std::string>& mkfs_options,
              unsigned kb, const std::map<std::string, std::string>& files,
              unsigned offset_sectors = 0);
// mtools on the volume of image (at offset_sectors): "mdel", "::/A.TXT" and the like.
bool mtools(const std::string& tool, const std::filesystem::path& image,
            std::vector<std::string> args, unsigned offset_sectors = 0);

// An ISO 9660 image of the host folder dir, with xorriso -as mkisofs and the options.
bool make_iso(const std::filesystem::path& image, const std::filesystem::path& dir,
              const std::vector<std::string>& options);

// Hand-made ISO 9660 pieces, for shapes no mastering tool makes. A directory record:
// flags 02h for a directory; date the seven bytes of a recording time (years since 1900,
// month, day, hour, minute, second, offset from GMT in quarter hours).
std::string iso_record(const std::string& name, uint32_t lsn, uint32_t size, uint8_t flags = 0,
                       const std::vector<uint8_t>& date = {95, 6, 15, 12, 0, 0, 0});
// Records packed into whole 2048-byte blocks, none crossing from one block to the next.
std::string iso_directory(const std::vector<std::string>& records);
// Blocks 0 to 17 of an image: the system area, a primary volume descriptor giving the
// root's extent and the volume's size, and the terminator.
std::string iso_descriptors(uint32_t volume_blocks, uint32_t root_lsn, uint32_t root_bytes);
// A sparse file of size bytes holding each piece at its offset and zeros elsewhere.
void write_sparse(const std::filesystem::path& p, uint64_t size,
                  const std::map<uint64_t, std::string>& pieces);
// Bytes this process has read from files so far (read and pread alike), to show how much
// work opening an image took.
uint64_t bytes_read_so_far();

// The file's bytes, or its first most bytes.
std::string read_bytes(const std::filesystem::path& p, size_t most = SIZE_MAX);
// Overwrites the file's bytes at offset.
void patch_bytes(const std::filesystem::path& p, uint64_t offset, const std::string& bytes);
void write_bytes(const std::filesystem::path& p, const std::string& bytes);

// The geometry of a FAT volume at base, from its boot sector.
struct Fat {
    uint64_t base = 0;
    uint32_t sector = 0, cluster = 0, fat_offset = 0, fat_bytes = 0, fats = 0;
    uint64_t data_offset = 0;  // from the image's start
    bool fat12 = true;
    uint32_t cluster_of(uint64_t image_offset) const {
        return static_cast<uint32_t>((image_offset - data_offset) / cluster + 2);
    }
};
Fat fat_of(const std::string& image, uint64_t base = 0);
// Sets a FAT entry in every copy of the FAT.
void set_fat_entry(std::string& image, const Fat& fat, uint32_t cluster, uint32_t value);
uint32_t fat_entry(const std::string& image, const Fat& fat, uint32_t cluster);
// The offset of the 32-byte directory entry whose 11-byte name is name83 ("README  TXT").
size_t find_dir_entry(const std::string& image, const std::string& name83);

}  // namespace image_tools

/*
 * Builds FAT and ISO 9660 disk images for tests and edits their bytes afterwards. One path uses
 * external programs: argument lists are assembled, then run finds the program, spawns it silently
 * and reduces the outcome to a bool. The other path builds ISO structures in memory as strings,
 * which write_sparse can lay out at chosen offsets. For FAT edits the image is held as a string,
 * and fat_of must derive its layout before entries can be read or set. Those edits change only the
 * string, so it has to be written back to reach the disk.
 */
#include "tests/platform/dos/images/image_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

namespace image_tools {

std::string find_tool(const std::string& name) {
    std::string dirs = getenv("PATH") ? getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    size_t i = 0;
    while (i <= dirs.size()) {
        size_t end = dirs.find(':', i);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        fs::path p = fs::path(dirs.substr(i, end - i)) / name;
        // An empty PATH component is skipped, not taken as the current directory.
        if (end > i && ::access(p.c_str(), X_OK) == 0) {
            return p.string();
        }
        i = end + 1;
    }
    return "";
}

std::string missing_tool(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        if (find_tool(n).empty()) {
            return n;
        }
    }
    return "";
}

bool run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::string tool = find_tool(argv.at(0));
    if (tool.empty()) {
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    // The extra entries come first, so a lookup that scans from the front, as getenv does, finds
    // them before an inherited variable of the same name.
    std::vector<std::string> env_store(extra_env);
    for (char** e = environ; *e; ++e) {
        env_store.emplace_back(*e);
    }
    // Pointers are taken only once env_store is complete, because growing it could move the
    // strings they point into.
    std::vector<char*> env;
    for (std::string& e : env_store) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait, so EINTR retries; giving up there would leave the child
    // unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// mtools takes a byte offset after "@@", so sector 2048 becomes "@@1048576". The product is
// widened to 64 bits before multiplying.
std::string target(const fs::path& image, unsigned offset_sectors) {
    std::string t = image.string();
    if (offset_sectors) {
        t += "@@" + std::to_string(uint64_t{offset_sectors} * 512);
    }
    return t;
}

const std::vector<std::string> kMtoolsEnv = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null"};

}  // namespace

bool mtools(const std::string& tool, const fs::path& image, std::vector<std::string> args,
            unsigned offset_sectors) {
    std::vector<std::string> argv = {tool, "-i", target(image, offset_sectors)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, kMtoolsEnv);
}

bool make_fat(const fs::path& image, const std::vector<std::string>& mkfs_options, unsigned kb,
              const std::map<std::string, std::string>& files, unsigned offset_sectors) {
    std::vector<std::string> argv = {"mkfs.fat"};
    if (offset_sectors == 0) {
        argv.push_back("-C");
    } else {
        argv.push_back("--offset=" + std::to_string(offset_sectors));
    }
    argv.insert(argv.end(), mkfs_options.begin(), mkfs_options.end());
    argv.push_back(image.string());
    if (offset_sectors) {
        // The volume goes into an existing file: the disk is made first, all zero.
        std::ofstream(image, std::ios::binary).close();
        // Room for the sectors ahead of the volume plus the volume itself: offset 2048 with 1440
        // KB gives 1048576 + 1474560 = 2523136 bytes.
        fs::resize_file(image, (uint64_t{offset_sectors} * 512) + uint64_t{kb} * 1024);
    }
    argv.push_back(std::to_string(kb));
    if (!run(argv)) {
        return false;
    }
    // mcopy copies from a host path, so one scratch file beside the image is rewritten for each
    // file entry.
    fs::path src = image.string() + ".src";
    // std::map orders a directory ("SUB/") before the files in it ("SUB/A.TXT").
    for (const auto& [path, content] : files) {
        bool ok;
        if (!path.empty() && path.back() == '/') {
            // "::/" is the root of the image given with -i, and the trailing slash is dropped:
            // "SUB/" becomes "::/SUB".
            ok = mtools("mmd", image, {"::/" + path.substr(0, path.size() - 1)}, offset_sectors);
        } else {
            write_bytes(src, content);
            ok = mtools("mcopy", image, {src.string(), "::/" + path}, offset_sectors);
        }
        if (!ok) {
            return false;
        }
    }
    fs::remove(src);
    return true;
}

bool make_iso(const fs::path& image, const fs::path& dir, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"xorriso", "-as", "mkisofs", "-quiet", "-o", image.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir.string());
    return run(argv);
}

std::string read_bytes(const fs::path& p, size_t most) {
    // Opening at the end makes tellg report the file size, which most then caps. A file that can't
    // be opened gives the same empty string as an empty one.
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) {
        return "";
    }
    size_t size = std::min<size_t>(static_cast<size_t>(in.tellg()), most);
    std::string bytes(size, '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

void patch_bytes(const fs::path& p, uint64_t offset, const std::string& bytes) {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file.
    std::fstream io(p, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {
// Stores v little-endian and then big-endian, filling 2 * bytes bytes from at. For v = 2048 and
// bytes = 2 the result is 00 08 08 00.
void put_both_endian(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        s[at + i] = static_cast<char>(v >> (8 * i));
        s[at + 2 * bytes - 1 - i] = static_cast<char>(v >> (8 * i));
    }
}
}  // namespace

std::string iso_record(const std::string& name, uint32_t lsn, uint32_t size, uint8_t flags,
                       const std::vector<uint8_t>& date) {
    // A pad byte after an even-length name keeps the record length even: a 4-byte name gives 33 +
    // 4 + 1 = 38. The length is stored in one byte, so names can be at most 221 bytes.
    size_t len = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    std::string r(len, '\0');
    r[0] = static_cast<char>(len);
    put_both_endian(r, 2, lsn, 4);
    put_both_endian(r, 10, size, 4);
    for (size_t i = 0; i < 7 && i < date.size(); ++i) {
        r[18 + i] = static_cast<char>(date[i]);
    }
    r[25] = static_cast<char>(flags);
    put_both_endian(r, 28, 1, 2);
    r[32] = static_cast<char>(name.size());
    r.replace(33, name.size(), name);
    return r;
}

std::string iso_directory(const std::vector<std::string>& records) {
    std::string out;
    std::string block;
    for (const std::string& r : records) {
        // A record that exactly fills the block still fits. With 34-byte records, 60 take 2040
        // bytes and the 61st starts a new block after zero padding.
        if (block.size() + r.size() > 2048) {
            block.resize(2048, '\0');
            out += block;
            block.clear();
        }
        block += r;
    }
    // The last block is padded too, so even an empty list yields one full block of zeros.
    block.resize(2048, '\0');
    return out + block;
}

std::string iso_descriptors(uint32_t volume_blocks, uint32_t root_lsn, uint32_t root_bytes) {
    std::string out(18 * 2048, '\0');
    std::string pvd(2048, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    pvd.replace(40, 32, std::string(32, ' ').replace(0, 4, "HAND"));
    put_both_endian(pvd, 80, volume_blocks, 4);
    put_both_endian(pvd, 120, 1, 2);
    put_both_endian(pvd, 124, 1, 2);
    put_both_endian(pvd, 128, 2048, 2);
    // A single zero byte as the name marks the directory itself. That makes the record 33 + 1 = 34
    // bytes, exactly the size of the descriptor's root field.
    std::string root = iso_record(std::string(1, '\0'), root_lsn, root_bytes, 0x02);
    pvd.replace(156, 34, root.substr(0, 34));
    pvd[881] = 1;
    out.replace(16 * 2048, 2048, pvd);
    std::string end(2048, '\0');
    end[0] = static_cast<char>(255);
    end.replace(1, 5, "CD001");
    end[6] = 1;
    out.replace(17 * 2048, 2048, end);
    return out;
}

void write_sparse(const fs::path& p, uint64_t size, const std::map<uint64_t, std::string>& pieces) {
    // Emptying the file first drops old contents, so the resize reads back as zeros everywhere.
    // Pieces go in by ascending offset; where two overlap, the later one wins.
    write_bytes(p, "");
    fs::resize_file(p, size);
    for (const auto& [at, bytes] : pieces) {
        patch_bytes(p, at, bytes);
    }
}

// The counter is cumulative for the whole process, so the cost of one operation is the difference
// between two calls.
uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    throw std::runtime_error("no rchar in /proc/self/io");
}

namespace {
// The casts to uint8_t stop bytes of 80h and above from sign-extending. at() throws when the image
// is too short.
uint32_t le16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s.at(at)) | (static_cast<uint8_t>(s.at(at + 1)) << 8);
}
}  // namespace

// The sector and cluster sizes must be nonzero, since both are divided by. Example: 2880 sectors
// of 512 bytes, one per cluster, with 1 reserved, 2 FATs of 9 and 224 root entries. The root takes
// 14 sectors, data starts at sector 1 + 18 + 14 = 33, and 2847 clusters is below 4085, so it is
// FAT12.
Fat fat_of(const std::string& image, uint64_t base) {
    Fat f;
    f.base = base;
    f.sector = le16(image, base + 11);
    uint32_t spc = static_cast<uint8_t>(image.at(base + 13));
    f.cluster = f.sector * spc;
    uint32_t reserved = le16(image, base + 14);
    f.fats = static_cast<uint8_t>(image.at(base + 16));
    uint32_t root_entries = le16(image, base + 17);
    uint32_t fat_sectors = le16(image, base + 22);
    uint32_t total = le16(image, base + 19);
    // A zero 16-bit sector count means the count is in the 32-bit field at offset 32.
    if (total == 0) {
        total = static_cast<uint32_t>(le16(image, base + 32) | (le16(image, base + 34) << 16));
    }
    f.fat_offset = static_cast<uint32_t>(base + uint64_t{reserved} * f.sector);
    f.fat_bytes = fat_sectors * f.sector;
    uint32_t root_sectors = (root_entries * 32 + f.sector - 1) / f.sector;
    uint32_t data_start = reserved + f.fats * fat_sectors + root_sectors;
    f.data_offset = base + uint64_t{data_start} * f.sector;
    f.fat12 = (total - data_start) / spc < 4085;
    return f;
}

void set_fat_entry(std::string& image, const Fat& fat, uint32_t cluster, uint32_t value) {
    for (uint32_t copy = 0; copy < fat.fats; ++copy) {
        size_t at = fat.fat_offset + size_t{copy} * fat.fat_bytes;
        if (fat.fat12) {
            // FAT12 entries take a byte and a half, so neighbours share a byte. Cluster 3 starts
            // at byte 4 and uses the upper 12 bits of that word; the low four bits belong to
            // cluster 2 and must be kept. Even clusters use the lower 12 bits and keep the top
            // four.
            at += cluster + cluster / 2;
            uint32_t v = le16(image, at);
            v = (cluster & 1) ? (v & 0x000F) | (value << 4) : (v & 0xF000) | (value & 0xFFF);
            image[at] = static_cast<char>(v & 0xFF);
            image[at + 1] = static_cast<char>(v >> 8);
        } else {
            at += size_t{cluster} * 2;
            image[at] = static_cast<char>(value & 0xFF);
            image[at + 1] = static_cast<char>(value >> 8);
        }
    }
}

// Reads the first FAT copy only, with the same packing as set_fat_entry.
uint32_t fat_entry(const std::string& image, const Fat& fat, uint32_t cluster) {
    if (fat.fat12) {
        uint32_t v = le16(image, fat.fat_offset + cluster + cluster / 2);
        return (cluster & 1) ? v >> 4 : v & 0xFFF;
    }
    return le16(image, fat.fat_offset + size_t{cluster} * 2);
}

size_t find_dir_entry(const std::string& image, const std::string& name83) {
    for (size_t at = image.find(name83); at != std::string::npos; at = image.find(name83, at + 1)) {
        // Directory entries lie on 32-byte boundaries, so the same text elsewhere in the image is
        // passed over unless it happens to be aligned. The first aligned match wins.
        if (at % 32 == 0) {
            return at;
        }
    }
    throw std::runtime_error("no directory entry " + name83);
}

}  // namespace image_tools

#include "toolkit/host_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "toolkit/inf.h"
#include "toolkit/install.h"

namespace fs = std::filesystem;

namespace toolkit::host_dir {

namespace {

// Calls fn(name, d_type) for each entry of an open directory, without consuming dir_fd.
template <typename Fn>
void each_entry(int dir_fd, Fn fn) {
    int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        fn(e->d_name, e->d_type);
    }
    ::closedir(d);
}

}  // namespace

int open_folder(std::string_view dos_path, fs::path& host, WORD& err) {
    platform::dos::Resolved r;
    err = platform::dos::resolve(dos_path, r);
    if (err) {
        return -1;
    }
    if (!r.directory) {
        err = DOSERR_PATH_NOT_FOUND;
        return -1;
    }
    int fd = ::open(r.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A folder DOS reaches through a link inside the drive: open its target.
        std::error_code ec;
        fs::path target = fs::canonical(r.host, ec);
        fd = ec ? -1 : ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            err = DOSERR_PATH_NOT_FOUND;
            return -1;
        }
    }
    host = r.host;
    return fd;
}

namespace {

std::unordered_map<std::string, platform::dos::Entry> files_of(
    std::vector<platform::dos::Entry>& entries) {
    std::unordered_map<std::string, platform::dos::Entry> out;
    for (auto& e : entries) {
        if (!e.directory && !e.hidden) {
            std::string name = e.name;
            out.emplace(std::move(name), std::move(e));
        }
    }
    return out;
}

}  // namespace

std::unordered_map<std::string, platform::dos::Entry> source_files(std::string_view dos_path) {
    std::vector<platform::dos::Entry> entries;
    if (platform::dos::list_folder(dos_path, entries) != 0) {
        entries.clear();
    }
    return files_of(entries);
}

std::unordered_map<std::string, platform::dos::Entry> source_files(
    std::string_view dos_path, std::unique_ptr<platform::dos::FolderFiles>& opener) {
    std::vector<platform::dos::Entry> entries;
    platform::dos::open_folder_files(dos_path, entries, opener);
    return files_of(entries);
}

std::unordered_map<std::string, Taken> dest_names(int dir_fd) {
    std::unordered_map<std::string, Taken> out;
    each_entry(dir_fd, [&](const char* name, unsigned char type) {
        std::string_view n = name;
        bool dotted = !n.empty() && n[0] == '.';
        if (dotted) {
            n.remove_prefix(1);
        }
        Taken t;
        t.host_name = name;
        if (!dotted) {
            if (type == DT_UNKNOWN) {
                struct stat st;
                t.plain_file =
                    ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            } else {
                t.plain_file = type == DT_REG;
            }
            std::string dos;
            bool hidden = false;
            t.plain_file = t.plain_file && platform::dos::dos_name_of(name, dos, hidden);
        }
        // The first of several host names that fold alike is the one DOS sees; a plain file
        // wins over what DOS cannot see, since that is what a DOS program would replace.
        auto [it, inserted] = out.emplace(inf::upper_ascii(n), t);
        if (!inserted && t.plain_file && !it->second.plain_file) {
            it->second = t;
        }
    });
    return out;
}

namespace {

// Digits, then end or the given stop character; the rest after it, or null.
const char* digits(const char* p, char stop) {
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
    if (p == start || *p != stop) {
        return nullptr;
    }
    return stop ? p + 1 : p;
}

}  // namespace

bool is_leftover(const char* name) {
    size_t prefix = std::strlen(install::kTempPrefix);
    if (std::strncmp(name, install::kTempPrefix, prefix) != 0) {
        return false;
    }
    const char* rest = name + prefix;
    // A copy's "PID-N", or the writable test's "probe-PID"; anything else that merely
    // begins alike is somebody's own file.
    if (std::strncmp(rest, "probe-", 6) == 0) {
        return digits(rest + 6, '\0') != nullptr;
    }
    const char* n = digits(rest, '-');
    return n && digits(n, '\0');
}

bool remove_leftovers(int dir_fd) {
    bool any = false;
    std::vector<std::string> names;
    each_entry(dir_fd, [&](const char* name, unsigned char) {
        if (is_leftover(name)) {
            names.emplace_back(name);
        }
    });
    for (const auto& n : names) {
        struct stat st;
        if (::fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(dir_fd, n.c_str(), 0) == 0) {
            any = true;
        }
    }
    return any;
}

}  // namespace toolkit::host_dir

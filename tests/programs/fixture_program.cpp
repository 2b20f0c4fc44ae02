// A host program that the tests start as the emulated machine's programs: it writes down
// how it was started (its arguments, session, descriptors, signals and directory) to
// "fixture.rec" in its working directory, written aside and renamed so that a reader
// never sees half of it. It reads no environment.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string link_of(const char* path) {
    char buf[4096];
    ssize_t n = readlink(path, buf, sizeof buf - 1);
    return n < 0 ? "?" : std::string(buf, static_cast<size_t>(n));
}

// The descriptors open besides the one that lists them.
std::string open_descriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) {
        return "?";
    }
    std::string list;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) {
            continue;
        }
        list += (list.empty() ? "" : ",") + std::string(e->d_name);
    }
    closedir(d);
    return list;
}

std::string status_field(const std::string& name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            size_t v = line.find_first_not_of(" \t", name.size() + 1);
            return v == std::string::npos ? "" : line.substr(v);
        }
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    std::ostringstream rec;
    rec << "argc=" << argc << "\n";
    for (int i = 0; i < argc; ++i) {
        rec << "argv=" << argv[i] << "\n";
    }
    rec << "session_leader=" << (getsid(0) == getpid() ? 1 : 0) << "\n";
    rec << "fds=" << open_descriptors() << "\n";
    for (int fd = 0; fd < 3; ++fd) {
        int mode = fcntl(fd, F_GETFL);
        const char* access = mode < 0                         ? "closed"
                             : (mode & O_ACCMODE) == O_RDONLY ? "read"
                             : (mode & O_ACCMODE) == O_WRONLY ? "write"
                                                              : "read-write";
        rec << "std=" << link_of(("/proc/self/fd/" + std::to_string(fd)).c_str()) << " " << access
            << "\n";
    }
    rec << "sigblk=" << status_field("SigBlk") << "\n";
    rec << "sigign=" << status_field("SigIgn") << "\n";
    char cwd[4096];
    rec << "cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";

    std::string text = rec.str();
    FILE* f = std::fopen("fixture.rec.tmp", "wb");
    if (!f) {
        return 1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename("fixture.rec.tmp", "fixture.rec") == 0 ? 0 : 1;
}

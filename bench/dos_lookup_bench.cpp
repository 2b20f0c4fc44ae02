// Times the DOS layer on one large host folder: a search of every name, name lookups,
// a lookup right after the folder changed, and a copy's pattern of writes into a second
// folder (a name resolved for creation, the file written under a temporary name and
// renamed, the folder notified). Usage: dos_lookup_bench [FILES] [NAMES] [COPIES]
// (defaults 30000, 20000 and 5000); run it from the release preset.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/write_folder.h"
#include "platform/host/machine.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string name_of(long i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "F%07ld.TXT", i);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    long files = argc > 1 ? std::atol(argv[1]) : 30000;
    long names = argc > 2 ? std::atol(argv[2]) : 20000;
    long copies = argc > 3 ? std::atol(argv[3]) : 5000;
    if (files < 1 || files > 9999999 || names < 0 || copies < 0 || copies > 9999999) {
        std::fprintf(stderr, "usage: dos_lookup_bench [FILES] [NAMES] [COPIES]\n");
        return 2;
    }
    char tmpl[] = "/tmp/dos_bench.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path dir = tmpl;
    for (long i = 0; i < files; ++i) {
        // Lower case on the host, as most folders hold them, so every lookup folds case.
        std::string n = name_of(i);
        for (char& c : n) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        int fd = ::open((dir / n).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    platform::machine::Config cfg;
    platform::machine::Drive d;
    d.letter = 'D';
    d.host = dir;
    cfg.drives['D'] = d;
    platform::machine::install(cfg);

    auto t0 = std::chrono::steady_clock::now();
    DOSFINDREC rec;
    DosSetDTA(&rec);
    long found = 0;
    for (WORD err = DosFindFirst("D:\\*.*", 1); err == 0; err = DosFindNext()) {
        ++found;
    }
    double search = seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    long hits = 0;
    for (long i = 0; i < names; ++i) {
        platform::dos::Resolved r;
        hits += platform::dos::resolve("D:\\" + name_of((i * 7919) % files), r) == 0;
    }
    double lookups = seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    std::unique_ptr<platform::dos::WriteFolder> root;
    platform::dos::open_write_folder("D:\\", root);
    if (root) {
        ::close(root->create("new.txt"));
        root->changed({"new.txt"});
    }
    platform::dos::Resolved r;
    bool seen = platform::dos::resolve("D:\\NEW.TXT", r) == 0;
    double changed = seconds_since(t0);

    fs::create_directories(dir / "dest");
    t0 = std::chrono::steady_clock::now();
    long copied = 0;
    std::unique_ptr<platform::dos::WriteFolder> dest;
    platform::dos::open_write_folder("D:\\DEST", dest);
    for (long i = 0; dest && i < copies; ++i) {
        // What the copy does for each file: a temporary file renamed into place, the DOS
        // layer told of both names.
        std::string name = name_of(i);
        std::string temp = platform::dos::temp_name(::getpid(), 0);
        ::close(dest->create(temp.c_str()));
        copied += dest->place(temp.c_str(), name.c_str()) == 0;
        dest->changed({temp, name});
    }
    double copy = seconds_since(t0);

    std::printf("folder of %ld files\n", files);
    std::printf("search *.*:            %8.3f s (%ld found)\n", search, found);
    std::printf("%ld lookups:         %8.3f s (%.2f us each, %ld found)\n", names, lookups,
                names ? lookups * 1e6 / static_cast<double>(names) : 0.0, hits);
    std::printf("lookup after a change: %8.3f s (%s)\n", changed, seen ? "seen" : "NOT SEEN");
    std::printf("%ld copies into one folder: %8.3f s (%ld made)\n", copies, copy, copied);
    platform::machine::install(platform::machine::Config{});
    fs::remove_all(dir);
    return found == files && hits == names && seen && copied == copies ? 0 : 1;
}

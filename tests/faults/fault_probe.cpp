// A small program for the fault shim's own tests: it makes the file calls its arguments
// name, one argument an operation ("write:PATH:TOTAL:CHUNK"), and prints one line per
// operation with what it got: "OP BYTES ERRNO-NAME", or "OP - ERRNO-NAME" for calls that
// move no data.
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the operations given on the command line in order. main splits an argument at its colons
// and picks the runner by the first field. The write, read and copy loops count the bytes that got
// through and report them with the errno that stopped them, or 0. simple_call returns just an
// errno, which main reports with a dash for the byte count, and many_threads prints two tallies
// instead. Errno is shared by all these calls, so it is saved before a close that could change it.
std::string errno_name(int err) {
    switch (err) {
        case 0:
            return "OK";
        case ENOSPC:
            return "ENOSPC";
        case EIO:
            return "EIO";
        case EACCES:
            return "EACCES";
        case EXDEV:
            return "EXDEV";
        case EROFS:
            return "EROFS";
        case ENOENT:
            return "ENOENT";
        case EDQUOT:
            return "EDQUOT";
        case ENOSYS:
            return "ENOSYS";
        // A value without a name here prints as its number: EEXIST shows as 17, and result()'s
        // 9999 as 9999.
        default:
            return std::to_string(err);
    }
}

// Returns at least one field, so a[0] exists even for an empty argument. Empty fields are kept
// ("a::b" gives three), and there is no escape, so a path cannot hold a colon.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t colon = s.find(':', start);
        // With no colon left, npos - start is still longer than the rest, so substr takes the
        // tail: "read:f:4" gives "read", "f", then "4" from start 7.
        out.push_back(s.substr(start, colon - start));
        if (colon == std::string::npos) {
            return out;
        }
        start = colon + 1;
    }
}

// Negative bytes print as a dash, so a failed open ("-") differs from a first write that failed
// ("0").
void report(const std::string& op, long long bytes, int err) {
    std::printf("%s %s %s\n", op.c_str(), bytes < 0 ? "-" : std::to_string(bytes).c_str(),
                errno_name(err).c_str());
}

// Writes total bytes in chunks, going on after a short write as a copier does, and
// stops at the first error.
void write_loop(const std::string& op, const std::string& path, size_t total, size_t chunk) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        report(op, -1, errno);
        return;
    }
    std::vector<char> buf(chunk, 'x');
    size_t done = 0;
    int err = 0;
    while (done < total) {
        // The last piece is what is left: total 10 in chunks of 4 asks for 4, 4 and 2.
        size_t n = std::min(chunk, total - done);
        // write moves the descriptor's own position; pwrite does not, so it needs done as its
        // offset to continue where the last call ended.
        ssize_t w = op == "write" ? ::write(fd, buf.data(), n)
                                  : ::pwrite(fd, buf.data(), n, static_cast<off_t>(done));
        if (w < 0) {
            err = errno;
            break;
        }
        // Adds what was really written, not n, so that a short write is followed by one for the
        // rest.
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    report(op, static_cast<long long>(done), err);
}

// Reads until a call returns 0, the end of the file. The data is thrown away; only its length and
// the final errno are reported.
void read_loop(const std::string& op, const std::string& path, size_t chunk) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        report(op, -1, errno);
        return;
    }
    std::vector<char> buf(chunk);
    size_t done = 0;
    int err = 0;
    for (;;) {
        ssize_t n = op == "read" ? ::read(fd, buf.data(), chunk)
                                 : ::pread(fd, buf.data(), chunk, static_cast<off_t>(done));
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    report(op, static_cast<long long>(done), err);
}

void copy_range(const std::string& from, const std::string& to, size_t chunk) {
    int in = ::open(from.c_str(), O_RDONLY);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    int err = 0;
    for (;;) {
        // Null offsets make the kernel use and advance both descriptors' positions, so the next
        // round goes on where this one ended.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(in);
    ::close(out);
    report("copy_file_range", static_cast<long long>(done), err);
}

// The errno of a failed call; a result other than 0 or -1 shows as the impossible 9999.
int result(int rc) {
    return rc == 0 ? 0 : rc == -1 ? errno : 9999;
}

// Calls that move no data, on a path or a folder and a name in it.
int simple_call(const std::vector<std::string>& a) {
    const std::string& op = a[0];
    if (op == "rename") {
        return result(::rename(a[1].c_str(), a[2].c_str()));
    }
    if (op == "renameat" || op == "renameat2" || op == "openat" || op == "mkdirat" ||
        op == "openat2") {
        // The names in a[2] and a[3] are relative to this folder, so the calls below get a real
        // directory descriptor, not AT_FDCWD.
        int dir = ::open(a[1].c_str(), O_RDONLY | O_DIRECTORY);
        int rc;
        if (op == "renameat") {
            rc = result(::renameat(dir, a[2].c_str(), dir, a[3].c_str()));
        } else if (op == "renameat2") {
            rc = result(::renameat2(dir, a[2].c_str(), dir, a[3].c_str(), RENAME_NOREPLACE));
        } else if (op == "openat2") {
            // The braces zero the whole structure; the kernel refuses unknown flag bits and stray
            // values in it.
            struct open_how how {};
            how.flags = O_WRONLY | O_CREAT;
            how.mode = 0644;
            how.resolve = RESOLVE_BENEATH;
            long fd = ::syscall(SYS_openat2, dir, a[2].c_str(), &how, sizeof how);
            rc = result(fd < 0 ? -1 : 0);
            if (fd >= 0) {
                ::close(static_cast<int>(fd));
            }
        } else if (op == "openat") {
            int fd = ::openat(dir, a[2].c_str(), O_WRONLY | O_CREAT, 0644);
            // A good descriptor is turned into 0, because result() would show a number such as 5
            // as 9999.
            rc = result(fd < 0 ? fd : 0);
            if (fd >= 0) {
                ::close(fd);
            }
        } else {
            rc = result(::mkdirat(dir, a[2].c_str(), 0755));
        }
        ::close(dir);
        return rc;
    }
    if (op == "open") {
        int fd = ::open(a[1].c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) {
            ::close(fd);
        }
        // Closing first does no harm: after a success result() gets 0 and does not look at errno.
        return result(fd < 0 ? fd : 0);
    }
    if (op == "mkdir") {
        return result(::mkdir(a[1].c_str(), 0755));
    }
    if (op == "access") {
        return result(::access(a[1].c_str(), F_OK));
    }
    int fd = ::open(a[1].c_str(), O_RDONLY);
    struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    // An operation name not known here ends in the last branch, which makes no call and yields
    // EINVAL, printed as 22 on Linux.
    int rc = op == "fsync"       ? ::fsync(fd)
             : op == "futimens"  ? ::futimens(fd, now)
             : op == "fdatasync" ? ::fdatasync(fd)
             : op == "syncfs"    ? ::syncfs(fd)
                                 : (errno = EINVAL, -1);
    int err = result(rc);
    ::close(fd);
    return err;
}

// threads:N:DIR:FILES: N threads each write FILES one-write files into DIR.
void many_threads(unsigned count, const std::string& dir, unsigned files) {
    std::atomic<unsigned> ok{0}, failed{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) {
        // t is copied because the loop changes it while threads start; the rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (unsigned i = 0; i < files; ++i) {
                std::string path = dir + "/t" + std::to_string(t) + "-" + std::to_string(i);
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                // Counts as ok only if the open and the whole four-byte write succeed, so the two
                // tallies add up to count * files.
                if (fd >= 0 && ::write(fd, "abcd", 4) == 4) {
                    ok++;
                } else {
                    failed++;
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::printf("threads %u %u\n", ok.load(), failed.load());
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::vector<std::string> a = split(argv[i]);
        const std::string& op = a[0];
        auto num = [&](size_t k) {
            // Text without leading digits gives 0; a missing field makes at() throw, which nothing
            // here catches.
            return static_cast<size_t>(std::strtoull(a.at(k).c_str(), nullptr, 10));
        };
        if (op == "write" || op == "pwrite") {
            write_loop(op, a.at(1), num(2), num(3));
        } else if (op == "read" || op == "pread") {
            read_loop(op, a.at(1), num(2));
        } else if (op == "copy_file_range") {
            copy_range(a.at(1), a.at(2), num(3));
        } else if (op == "threads") {
            many_threads(static_cast<unsigned>(num(1)), a.at(2), static_cast<unsigned>(num(3)));
        } else {
            report(op, -1, simple_call(a));
        }
        // Lines to a pipe are buffered, so flush now: a later operation may end the process by a
        // signal and lose them.
        std::fflush(stdout);
    }
    // The status is 0 even when operations failed; a test has to read the printed lines.
    return 0;
}

#include "toolkit/copier.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos/host_paths.h"
#include "platform/dos/write_folder.h"
#include "platform/host/eintr.h"
#include "platform/host/signals.h"
#include "platform/host/transcript.h"
#include "platform/win16.h"
#include "toolkit/frame.h"
#include "toolkit/gauge.h"
#include "toolkit/host_dir.h"
#include "toolkit/install.h"
#include "toolkit/report.h"
#include "toolkit/session.h"

namespace fs = std::filesystem;

namespace toolkit::copier {

namespace {

unsigned g_workers = 0;
constexpr unsigned kMaxWorkers = 32;

// The temporary file each worker is writing, for the signal handler to remove: a signal
// ends the run at once, and no half-written file may outlive it. The name is complete
// before the folder is published, so the handler never reads one being written. The
// workers block the signals, so the handler runs on the calling thread, never on one
// that is creating a file.
struct InFlight {
    std::atomic<const platform::dos::WriteFolder*> folder{nullptr};
    std::atomic<bool> creating{false};
    char name[64];
};
InFlight g_in_flight[kMaxWorkers];
std::atomic<bool> g_dying{false};

void remove_in_flight() {
    g_dying = true;
    for (auto& f : g_in_flight) {
        // A worker that began creating its file before the signal finishes first, so that
        // the file it makes goes with the others; later ones see g_dying and make none.
        for (int i = 0; i < 2000 && f.creating.load(); ++i) {
            struct timespec pause = {0, 100000};
            nanosleep(&pause, nullptr);
        }
        if (const platform::dos::WriteFolder* folder = f.folder.load()) {
            folder->remove(f.name);
        }
    }
}
bool g_flush = true;

constexpr size_t kBufferBytes = 256 * 1024;
// copy_file_range moves at most this much at a time, so that a cancel is seen soon.
constexpr size_t kChunkBytes = 8 * 1024 * 1024;

struct SourceFolder {
    std::string dos_path;
    host_dir::SourceFiles files;
    // Opens the files for the workers; null while the folder is missing. Set on the
    // calling thread only, before the workers start or, for a retry, under the lock
    // before the job goes back to them.
    std::unique_ptr<platform::dos::FolderFiles> opener;
};

struct DestFolder {
    std::unique_ptr<platform::dos::WriteFolder> folder;  // every write goes through it
    std::string dos_path;
    bool readonly = false;
    // Whether new files are written with no name until they are placed; cleared for good
    // once the folder's file system refuses such a file.
    std::atomic<bool> unnamed{false};
    std::unordered_map<std::string, platform::dos::HeldName> names;
};

// One file to copy. The worker that first takes a job makes it (make_job), so that a copy
// of many files has no serial start for its jobs; until then it is empty.
struct Job {
    const install::Item* item = nullptr;
    SourceFolder* source = nullptr;
    const platform::dos::Entry* listed = nullptr;  // null: the folder did not have it
    // Where a retry found it; set under the lock before the retry.
    std::unique_ptr<platform::dos::Entry> again;
    DestFolder* dest = nullptr;
    // The host name it gets: the replaced file's (in dest->names), or the item's 8.3 name.
    const char* final_name = nullptr;
    bool replaces = false;
    bool name_taken = false;  // a folder or something DOS cannot write holds the name
};

// The copy's plan: every folder of the list opened once, and one job for each distinct
// destination file, in the order the workers take them.
struct Plan {
    std::vector<std::unique_ptr<SourceFolder>> sources;  // by the list's folder
    std::vector<DestFolder*> dest_of;                    // by the list's folder
    std::vector<std::unique_ptr<DestFolder>> dests;
    bool merged = false;          // two DOS folders are one host folder
    std::vector<uint32_t> order;  // jobs[i] copies the list's item order[i]
    std::vector<Job> jobs;
    uint64_t total_bytes = 0;
};

// The DOS path of a job's source file, for messages and a fresh look-up.
std::string source_dos(const Job& job) {
    const std::string& d = job.source->dos_path;
    return d + (d.size() && d.back() == '\\' ? "" : "\\") + job.item->name;
}

enum class Kind { copied, complete, source_error, write_error, check_error, stopped };

struct Outcome {
    Kind kind = Kind::copied;
    int err = 0;
    const char* why = nullptr;  // a reason of our own, when err is 0
    // Not in its folder's listing: the calling thread, which alone walks the DOS layer's
    // folders, finds err before the user hears of it (unlisted_errno).
    bool unlisted = false;
    uint64_t bytes = 0;
    std::string temp_name;  // the temporary name the file had in its folder, if any
};

// What the workers tell the thread of the early flushes (EarlyFlush, below).
struct FlushRequest {
    static constexpr uint64_t kStepBytes = 16 << 20;
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> active{false};
    bool stopping = false;
    std::atomic<uint64_t> flushed_at{0};  // the bytes written when the last one began

    // After a worker wrote a file, copied bytes in all: another step since the last
    // flush began wakes the thread.
    void wrote(uint64_t copied) {
        if (active && copied - flushed_at >= kStepBytes) {
            std::lock_guard<std::mutex> lock(mutex);
            wake.notify_one();
        }
    }
};

struct Shared {
    std::mutex mutex;
    std::condition_variable to_main;
    std::condition_variable to_workers;
    std::deque<size_t> retry;
    struct Failure {
        size_t job = 0;
        Outcome outcome;
    };
    std::deque<Failure> failures;
    // Files put in place that the DOS layer has yet to hear of: the job and the temporary
    // name it had, if any.
    struct Change {
        size_t job;
        std::string temp_name;
    };
    std::vector<Change> changed;
    size_t next = 0;
    size_t pending = 0;  // source failures the user has yet to decide on
    unsigned running = 0;
    std::atomic<bool> stop{false};
    INT16 result = kDone;
    std::optional<Failure> decisive;  // the write or check failure that set the result
    long budget = -1;                 // complete files after which the user cancels
    std::atomic<uint32_t> done_files{0};
    std::atomic<uint64_t> done_bytes{0};
    std::atomic<uint32_t> copied_files{0};
    std::atomic<uint64_t> copied_bytes{0};
    FlushRequest flush;
    // The job last begun, once its worker has made it; SIZE_MAX before the first.
    std::atomic<size_t> current{SIZE_MAX};
    pid_t pid = ::getpid();  // in every temporary name: asked once, not for each file

    // The first failure decides the result; later ones only stop. Under the lock.
    void fail(INT16 code, const Failure* why = nullptr) {
        if (result == kDone) {
            result = code;
            if (why) {
                decisive.emplace(*why);
            }
        }
        stop = true;
        to_workers.notify_all();
    }
    void stop_all(INT16 code) {
        std::lock_guard<std::mutex> lock(mutex);
        fail(code);
    }
};

// The CRC-32 of the file behind fd, which should hold expected bytes. A read that asks
// for one byte past that end and comes back short has met the end: no second read to
// find it. A longer file is read to its end all the same.
uint32_t crc_of_fd(int fd, uint64_t expected, std::vector<unsigned char>& buf, bool& ok) {
    uint32_t crc = 0;
    uint64_t at = 0;
    ok = true;
    for (;;) {
        size_t want = buf.size();
        if (at <= expected) {
            want = static_cast<size_t>(std::min<uint64_t>(want, expected - at + 1));
        }
        ssize_t n = platform::retry_eintr(
            [&] { return ::pread(fd, buf.data(), want, static_cast<off_t>(at)); });
        if (n < 0) {
            ok = false;
            return 0;
        }
        if (n == 0) {
            return crc;
        }
        crc = static_cast<uint32_t>(libdeflate_crc32(crc, buf.data(), static_cast<size_t>(n)));
        at += static_cast<uint64_t>(n);
        if (static_cast<size_t>(n) < want && at == expected) {
            return crc;
        }
    }
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A destination file that already holds what the copy would write stays as it is: the
// same size, and the same CRC-32 where the INF gives one, else the same modification time.
bool already_complete(const Job& job, uint64_t src_size, const struct timespec& src_mtime,
                      std::vector<unsigned char>& buf) {
    if (!job.replaces) {
        return false;
    }
    int fd = job.dest->folder->open_file(job.final_name);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool complete = ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == src_size;
    if (complete) {
        if (job.item->has_crc) {
            bool ok = false;
            complete = crc_of_fd(fd, src_size, buf, ok) == job.item->crc && ok;
        } else {
            complete = same_time(st.st_mtim, src_mtime);
        }
    }
    ::close(fd);
    return complete;
}

// Copies the source file to out; 0, or the failing side's outcome. A file whose bytes
// lie in one piece of a host file is copied in the kernel from there; one that is a host
// file of its own is read to its end, so that growing while it is copied shows.
bool copy_data(platform::dos::File& in, int out, Shared& shared, std::vector<unsigned char>& buf,
               uint64_t& copied, Outcome& failure) {
    int in_fd = -1;
    uint64_t base = 0;
    bool kernel = in.host_extent(in_fd, base);
    // A file inside a larger host file (a disk image) ends where its size says.
    bool bounded = in.descriptor() < 0;
    uint64_t size = in.size();
    for (;;) {
        if (shared.stop) {
            failure.kind = Kind::stopped;
            return false;
        }
        size_t want = kernel ? kChunkBytes : buf.size();
        if (kernel && !bounded && copied <= size) {
            // One byte past the size it had when it was opened: a copy that comes back
            // short there has met the file's end, and one that does not shows it grew.
            want = static_cast<size_t>(std::min<uint64_t>(want, size - copied + 1));
        }
        if (bounded) {
            if (copied >= size) {
                return true;
            }
            want = static_cast<size_t>(std::min<uint64_t>(want, size - copied));
        }
        if (kernel) {
            loff_t at = static_cast<loff_t>(base + copied);
            ssize_t n = platform::retry_eintr(
                [&] { return ::copy_file_range(in_fd, &at, out, nullptr, want, 0); });
            if (n > 0) {
                copied += static_cast<uint64_t>(n);
                if (!bounded && static_cast<size_t>(n) < want && copied == size) {
                    return true;
                }
                continue;
            }
            if (n == 0 && !bounded) {
                return true;
            }
            // Not every pair of file systems can copy in the kernel, and its errors do not
            // say which side failed: read and write the rest to find out.
            kernel = false;
            continue;
        }
        long n = platform::retry_eintr([&] { return in.read_at(copied, buf.data(), want); });
        if (n < 0 || (n == 0 && bounded)) {
            // A file that ends early inside its medium is a read error, not its end.
            failure.kind = Kind::source_error;
            failure.err = n < 0 ? errno : EIO;
            return false;
        }
        if (n == 0) {
            return true;
        }
        size_t off = 0;
        while (off < static_cast<size_t>(n)) {
            ssize_t w = platform::retry_eintr(
                [&] { return ::write(out, buf.data() + off, static_cast<size_t>(n) - off); });
            if (w <= 0) {
                failure.kind = Kind::write_error;
                failure.err = w < 0 ? errno : ENOSPC;
                return false;
            }
            off += static_cast<size_t>(w);
        }
        copied += static_cast<uint64_t>(n);
    }
}

// Counts a file as complete once place() has put it there, unless the copy stopped or the
// user's cancel is due: then it is not one of the complete files.
template <typename Place>
bool count_complete(Shared& shared, Outcome& o, Place place) {
    // An answers file cancels after exactly so many files: then they are counted one at a
    // time.
    std::unique_lock<std::mutex> lock(shared.mutex, std::defer_lock);
    if (shared.budget >= 0) {
        lock.lock();
    }
    if (shared.stop) {
        o.kind = Kind::stopped;
        return false;
    }
    if (shared.budget >= 0 && static_cast<long>(shared.done_files) >= shared.budget) {
        shared.fail(kCancelled);
        o.kind = Kind::stopped;
        return false;
    }
    if (!place()) {
        return false;
    }
    shared.done_files++;
    return true;
}

Outcome fail_with(Kind kind, int err, const char* why = nullptr) {
    Outcome o;
    o.kind = kind;
    o.err = err;
    o.why = why;
    return o;
}

// Everything after the temporary file exists; false leaves it for the caller to remove.
bool write_verified(const Job& job, platform::dos::File& in, int out, uint64_t size,
                    const struct timespec& mtime, Shared& shared, std::vector<unsigned char>& buf,
                    Outcome& o) {
    uint64_t copied = 0;
    if (!copy_data(in, out, shared, buf, copied, o)) {
        return false;
    }
    const install::Item& item = *job.item;
    if (copied != size) {
        o = fail_with(Kind::check_error, 0, "it changed while it was copied");
        return false;
    }
    if (item.has_crc) {
        bool ok = false;
        uint32_t crc = crc_of_fd(out, copied, buf, ok);
        if (!ok) {
            o = fail_with(Kind::write_error, errno);
            return false;
        }
        if (crc != item.crc) {
            o = fail_with(Kind::check_error, 0, "its CRC-32 differs from the INF file's");
            return false;
        }
    }
    // The access time is the copy's own; only the modification time is the source's.
    if (int rc = job.dest->folder->set_time(out, mtime); rc != 0) {
        o = fail_with(Kind::write_error, -rc);
        return false;
    }
    o.bytes = copied;
    return true;
}

// Why a file its folder did not list cannot be read: EIO where the medium fails at its
// path (a folder that runs off a damaged image lists only part of itself), else ENOENT.
int unlisted_errno(const std::string& dos_path) {
    std::unique_ptr<platform::dos::File> unread;
    return platform::dos::open_for_reading(dos_path, unread) == DOSERR_READ_FAULT ? EIO : ENOENT;
}

// Before a retry: the user may have put the file back, under a name of any case.
void look_again(Job& job) {
    platform::dos::Resolved r;
    if (!job.source->opener) {
        host_dir::source_files(job.source->dos_path, job.source->opener);
    }
    if (job.source->opener && platform::dos::resolve(source_dos(job), r) == 0 && !r.directory &&
        !r.components.empty()) {
        job.again = std::make_unique<platform::dos::Entry>();
        job.again->name = r.components.back();
        job.again->host = r.host;
    }
}

Outcome write_job(size_t index, const Job& job, Shared& shared, std::vector<unsigned char>& buf,
                  InFlight& flight);

Outcome run_job(size_t index, const Job& job, Shared& shared, std::vector<unsigned char>& buf,
                InFlight& flight) {
    Outcome o = write_job(index, job, shared, buf, flight);
    flight.folder = nullptr;
    return o;
}

// Opens the job's source file; false with the failure in o.
bool open_source(const Job& job, std::unique_ptr<platform::dos::File>& in, Outcome& o) {
    if (!job.listed && !job.again) {
        // A folder the medium cannot read lists nothing; its files are read errors.
        o = fail_with(Kind::source_error, 0);
        o.unlisted = true;
        return false;
    }
    if (job.name_taken) {
        o = fail_with(Kind::write_error, 0, "a folder or a file DOS cannot see has its name");
        return false;
    }
    if (!job.source->opener) {
        o = fail_with(Kind::source_error, ENOENT);
        return false;
    }
    int host_err = 0;
    WORD open_err = job.source->opener->open(job.again ? *job.again : *job.listed, in, host_err);
    if (open_err) {
        // The system's reason where it gave one (a read error, no permission, gone).
        if (host_err == 0 && open_err == DOSERR_READ_FAULT) {
            host_err = EIO;  // a medium that cannot be read there
        }
        o = host_err ? fail_with(Kind::source_error, host_err)
                     : fail_with(Kind::source_error, 0, "it is not a file");
        return false;
    }
    return true;
}

// Whether a file system refusing unnamed files says that it has none (rather than that
// this one cannot be made): the copy then names its temporary files in that folder.
bool no_unnamed_files(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

// Gives the signal handler the temporary name a file is about to get in folder; false
// when a signal has come already, and no such file may be made.
bool announce(InFlight& flight, const platform::dos::WriteFolder& folder, const std::string& temp,
              Outcome& o) {
    if (temp.size() >= sizeof flight.name) {
        o = fail_with(Kind::write_error, ENAMETOOLONG);
        return false;
    }
    std::memcpy(flight.name, temp.c_str(), temp.size() + 1);
    flight.folder = &folder;
    flight.creating = true;
    if (g_dying) {
        flight.creating = false;
        o = fail_with(Kind::stopped, 0);
        return false;
    }
    return true;
}

// The file the copy writes before it is put in place: one with no name where the folder's
// file system has them and the job adds a file (nothing to remove, however the run ends;
// placed by a link), else a temporary name that the signal handler knows of until the
// file is renamed over the old one. A descriptor, or -1 with the failure in o.
int create_temp(size_t index, const Job& job, Shared& shared, InFlight& flight, std::string& temp,
                Outcome& o) {
    const platform::dos::WriteFolder& folder = *job.dest->folder;
    if (!job.replaces && job.dest->unnamed) {
        int out = folder.create_unnamed();
        if (out >= 0) {
            return out;
        }
        if (!no_unnamed_files(-out)) {
            o = fail_with(Kind::write_error, -out);
            return -1;
        }
        job.dest->unnamed = false;
    }
    temp = platform::dos::temp_name(shared.pid, index);
    if (!announce(flight, folder, temp, o)) {
        return -1;
    }
    int out = folder.create(temp.c_str());
    flight.creating = false;
    if (out < 0) {
        o = fail_with(Kind::write_error, -out);
        return -1;
    }
    return out;
}

// Links an unnamed file in under the job's name. Where a file of that name has appeared
// since the folder was listed (another installer writing the same folder), it replaces it
// as a rename would: linked under a temporary name first, then renamed over it.
int link_in(size_t index, const Job& job, Shared& shared, InFlight& flight, int out,
            std::string& temp) {
    const platform::dos::WriteFolder& folder = *job.dest->folder;
    int rc = folder.link_new(out, job.final_name);
    if (rc != -EEXIST) {
        return rc;
    }
    temp = platform::dos::temp_name(shared.pid, index);
    Outcome stopped;
    if (!announce(flight, folder, temp, stopped)) {
        return -EINTR;
    }
    rc = folder.link_new(out, temp.c_str());
    flight.creating = false;
    if (rc == 0 && (rc = folder.place(temp.c_str(), job.final_name)) != 0) {
        folder.remove(temp.c_str());
    }
    return rc;
}

// Puts the verified file behind out in place and closes it; false leaves nothing of it.
bool place_and_close(size_t index, const Job& job, Shared& shared, InFlight& flight, int out,
                     std::string& temp, Outcome& o) {
    const platform::dos::WriteFolder& folder = *job.dest->folder;
    auto put = [&](int rc) {
        if (rc != 0) {
            o = fail_with(Kind::write_error, -rc);
        }
        return rc == 0;
    };
    o.kind = Kind::copied;
    if (temp.empty()) {
        // An unnamed file is linked while it is open, and is gone with a failed close.
        bool ok = count_complete(
            shared, o, [&] { return put(link_in(index, job, shared, flight, out, temp)); });
        if (::close(out) != 0 && ok) {
            o = fail_with(Kind::write_error, errno);
            folder.remove(job.final_name);
            shared.done_files--;
            ok = false;
        }
        return ok;
    }
    if (::close(out) != 0) {
        o = fail_with(Kind::write_error, errno);
    } else if (count_complete(shared, o,
                              [&] { return put(folder.place(temp.c_str(), job.final_name)); })) {
        return true;
    }
    folder.remove(temp.c_str());
    return false;
}

Outcome write_job(size_t index, const Job& job, Shared& shared, std::vector<unsigned char>& buf,
                  InFlight& flight) {
    std::unique_ptr<platform::dos::File> in;
    Outcome o;
    if (!open_source(job, in, o)) {
        return o;
    }
    uint64_t size = in->size();
    struct timespec mtime = in->mtime();
    if (job.item->has_size && size != job.item->size) {
        return fail_with(Kind::check_error, 0, "its size differs from the INF file's");
    }
    if (already_complete(job, size, mtime, buf)) {
        o.kind = Kind::complete;
        o.bytes = size;
        count_complete(shared, o, [] { return true; });
        return o;
    }
    if (job.dest->readonly) {
        return fail_with(Kind::write_error, EROFS);
    }
    std::string temp;
    int out = create_temp(index, job, shared, flight, temp, o);
    if (out < 0) {
        return o;
    }
    bool ok = write_verified(job, *in, out, size, mtime, shared, buf, o);
    in.reset();
    if (!ok) {
        ::close(out);
        if (!temp.empty()) {
            job.dest->folder->remove(temp.c_str());
        }
    } else {
        ok = place_and_close(index, job, shared, flight, out, temp, o);
    }
    o.temp_name = std::move(temp);
    return o;
}

// Makes job i of the plan: where its file comes from and the name it gets. Any thread: it
// only looks things up in the listings the calling thread made before the copy began.
void make_job(const install::CopyList& list, Plan& plan, size_t i) {
    const install::Item& item = list.items[plan.order[i]];
    Job& job = plan.jobs[i];
    job.item = &item;
    job.dest = plan.dest_of[item.dest];
    job.source = plan.sources[item.source].get();
    job.listed = job.source->files.find(item.name);
    auto taken = job.dest->names.find(item.name);
    if (taken == job.dest->names.end()) {
        job.final_name = item.name;
    } else if (taken->second.plain_file) {
        job.final_name = taken->second.host_name.c_str();
        job.replaces = true;
    } else {
        job.name_taken = true;
    }
}

void worker(const install::CopyList& list, Plan& plan, Shared& shared, InFlight& flight) {
    std::vector<Job>& jobs = plan.jobs;
    std::vector<unsigned char> buf(kBufferBytes);
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        if (shared.stop) {
            break;
        }
        size_t index;
        bool fresh = false;  // a retry's job is made already
        if (!shared.retry.empty()) {
            index = shared.retry.front();
            shared.retry.pop_front();
        } else if (shared.next < jobs.size()) {
            index = shared.next++;
            fresh = true;
        } else if (shared.pending > 0) {
            shared.to_workers.wait(lock);
            continue;
        } else {
            break;
        }
        lock.unlock();
        if (fresh) {
            make_job(list, plan, index);
        }
        shared.current = index;
        Outcome o = run_job(index, jobs[index], shared, buf, flight);
        if (o.kind == Kind::copied) {
            shared.done_bytes += o.bytes;
            shared.copied_files++;
            shared.flush.wrote(shared.copied_bytes += o.bytes);
        } else if (o.kind == Kind::complete) {
            shared.done_bytes += o.bytes;
        }
        lock.lock();
        if (o.kind == Kind::copied) {
            shared.changed.push_back({index, std::move(o.temp_name)});
        }
        switch (o.kind) {
            case Kind::source_error:
                shared.pending++;
                shared.failures.push_back({index, o});
                shared.to_main.notify_one();
                break;
            case Kind::write_error:
            case Kind::check_error: {
                const Shared::Failure failed{index, o};
                shared.fail(o.kind == Kind::write_error ? kWriteFailed : kCheckFailed, &failed);
                break;
            }
            default:
                break;
        }
    }
    shared.running--;
    shared.to_main.notify_one();
    shared.to_workers.notify_all();
}

std::string reason(const Outcome& o) {
    return o.why ? o.why : std::strerror(o.err);
}

// Asks the user whether to try a source file again; true for Retry.
bool ask_retry(const Job& job, const Outcome& o, bool& asked) {
    HWND frame = frame::window();
    char caption[128] = "";
    if (frame) {
        GetWindowText(frame, caption, sizeof caption);
    }
    std::string text = "Cannot read " + source_dos(job) + ":\n" + reason(o);
    INT16 answer = MessageBox(frame, text.c_str(), caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION);
    asked = answer == IDRETRY || answer == IDCANCEL;
    return answer == IDRETRY;
}

std::string dest_dos(const Job& job) {
    const std::string& d = job.dest->dos_path;
    return d + (d.size() && d.back() == '\\' ? "" : "\\") + job.item->name;
}

// Why the copy failed, in a diagnostic: the file and the system's reason (a full disk, a
// read-only drive ...), or the check it failed.
void report_failure(const Job& job, const Outcome& o) {
    report((o.kind == Kind::check_error ? "Cannot copy " + source_dos(job)
                                        : "Cannot write " + dest_dos(job)) +
           ": " + reason(o));
}

void emit_end(const Shared& shared, INT16 result) {
    platform::transcript::emit(platform::transcript::Event("copy")
                                   .num("files", shared.copied_files)
                                   .num("bytes", static_cast<int64_t>(shared.copied_bytes))
                                   .num("result", result));
}

// The cores this process may run on (fewer than the machine has under taskset or a
// container's limit): more workers than that only take turns.
unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<unsigned>(n);
        }
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// The order the items are copied in: neighbours go to different folders, since creating
// and renaming a file holds its folder's lock, and workers that all write into one folder
// spend most of their time waiting for one another there. Each folder keeps its own order.
std::vector<uint32_t> interleaved(const std::vector<install::Item>& items,
                                  const std::vector<DestFolder*>& dest_of, bool spread) {
    std::vector<uint32_t> order(items.size());
    if (!spread) {
        for (size_t i = 0; i < items.size(); ++i) {
            order[i] = static_cast<uint32_t>(i);
        }
        return order;
    }
    // Counting sort by (round in its folder, folder's first appearance).
    std::unordered_map<const DestFolder*, uint32_t> slot;
    std::vector<uint32_t> round(items.size());
    std::vector<uint32_t> seen;  // items so far per folder
    for (size_t i = 0; i < items.size(); ++i) {
        auto [it, added] = slot.emplace(dest_of[items[i].dest], static_cast<uint32_t>(seen.size()));
        if (added) {
            seen.push_back(0);
        }
        round[i] = seen[it->second]++;
    }
    std::vector<uint32_t> in_round;  // folders that have an item in each round
    for (uint32_t n : seen) {
        if (in_round.size() < n) {
            in_round.resize(n, 0);
        }
        for (uint32_t r = 0; r < n; ++r) {
            ++in_round[r];
        }
    }
    std::vector<uint32_t> start(in_round.size() + 1, 0);
    for (size_t r = 0; r < in_round.size(); ++r) {
        start[r + 1] = start[r] + in_round[r];
    }
    for (size_t i = 0; i < items.size(); ++i) {
        order[start[round[i]]++] = static_cast<uint32_t>(i);
    }
    return order;
}

// Opens and lists each folder once; destination folders that are one host folder under
// two DOS names are one folder, so that no name is written twice. kDone, or kWriteFailed
// for a destination that cannot be opened for writing.
INT16 open_folders(const install::CopyList& list, Plan& plan) {
    plan.sources.resize(list.folders.size());
    plan.dest_of.assign(list.folders.size(), nullptr);
    std::map<std::pair<dev_t, ino_t>, DestFolder*> by_inode;
    // An unnamed file is given its name through its descriptor's entry in /proc.
    const bool can_link = ::access("/proc/self/fd", F_OK) == 0;
    for (const install::Item& item : list.items) {
        const install::Folder& sf = list.folders[item.source];
        if (!plan.sources[item.source]) {
            auto s = std::make_unique<SourceFolder>();
            s->dos_path = sf.dos_path;
            s->files = host_dir::source_files(sf.dos_path, s->opener);
            plan.sources[item.source] = std::move(s);
        }
        const install::Folder& df = list.folders[item.dest];
        if (plan.dest_of[item.dest]) {
            continue;
        }
        auto d = std::make_unique<DestFolder>();
        // The folder is reached once, from its drive's root: whatever the host does to its
        // path afterwards, its files land in it or nowhere.
        if (platform::dos::open_write_folder(df.dos_path, d->folder) != 0) {
            return kWriteFailed;
        }
        auto key = d->folder->identity();
        auto it = by_inode.find(key);
        if (it != by_inode.end()) {
            plan.dest_of[item.dest] = it->second;
            plan.merged = true;
            continue;
        }
        d->dos_path = df.dos_path;
        d->readonly = d->folder->readonly();
        d->unnamed = can_link && !d->readonly;
        d->folder->remove_leftovers();
        d->names = d->folder->names();
        plan.dest_of[item.dest] = d.get();
        by_inode.emplace(key, d.get());
        plan.dests.push_back(std::move(d));
    }
    return kDone;
}

// The bytes an item will copy, for the progress total: the INF file's size, else the
// listed file's.
uint64_t item_bytes(const install::Item& item, const SourceFolder& sf) {
    uint64_t size = 0;
    if (item.has_size) {
        return item.size;
    }
    const platform::dos::Entry* listed = sf.files.find(item.name);
    if (listed && sf.opener->size_of(*listed, size)) {
        return size;
    }
    return 0;  // not there, or gone since the listing: its open fails
}

// One job for each distinct destination file, spread over the folders where several
// workers copy; the workers make them as they take them.
void plan_jobs(const install::CopyList& list, Plan& plan) {
    unsigned spread = std::clamp<unsigned>(g_workers ? g_workers : usable_cores(), 1, kMaxWorkers);
    plan.order =
        interleaved(list.items, plan.dest_of, std::min<size_t>(spread, list.items.size()) > 1);
    // The copy list names each file of a DOS folder once; only where two of its folders
    // are one host folder can a name come twice.
    if (plan.merged) {
        std::unordered_set<std::string> seen;
        size_t kept = 0;
        for (uint32_t at : plan.order) {
            const install::Item& item = list.items[at];
            auto dest = reinterpret_cast<uintptr_t>(plan.dest_of[item.dest]);
            if (seen.insert(std::to_string(dest) + "\\" + item.name).second) {
                plan.order[kept++] = at;
            }
        }
        plan.order.resize(kept);
    }
    plan.jobs.resize(plan.order.size());
    for (uint32_t at : plan.order) {
        const install::Item& item = list.items[at];
        plan.total_bytes += item_bytes(item, *plan.sources[item.source]);
    }
}

// While it lives, the threads this thread starts have the ending signals blocked (a new
// thread inherits the mask), so that the handler runs on the calling thread.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            sigaddset(&ending, sig);
        }
        pthread_sigmask(SIG_BLOCK, &ending, &old_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// The files are on disk before the copy says so: one flush per file system. kDone, or
// kWriteFailed when a flush fails.
// A flush that failed: where, and the system's reason.
struct FlushFailure {
    const DestFolder* folder = nullptr;
    int err = 0;

    // Says why the copy failed, on the calling thread (reports are not for the others).
    void report_it() const {
        report("Cannot write the files of " + folder->dos_path + " to disk: " + std::strerror(err));
    }
};

// Fills failed with the first flush that failed unless it holds one already.
INT16 flush_folders(const std::vector<std::unique_ptr<DestFolder>>& dests, FlushFailure& failed) {
    INT16 result = kDone;
    std::unordered_set<dev_t> flushed;
    for (const auto& d : dests) {
        if (!flushed.insert(d->folder->identity().first).second) {
            continue;
        }
        if (int rc = d->folder->flush(); rc != 0) {
            if (!failed.folder) {
                failed = {d.get(), -rc};
            }
            result = kWriteFailed;
        }
    }
    return result;
}

// The closing flush started early: each time the workers have written another step of
// bytes, a thread of its own flushes the destinations' file systems while the copy goes
// on. The kernel's own writeback threads then do the writing, beside the copy rather than
// after it and not on the cores the copy's workers need, so that the closing flush finds
// little left. A failure here fails the copy as the closing flush would: a file system
// reports a write error to one flush only.
class EarlyFlush {
  public:
    EarlyFlush(const std::vector<std::unique_ptr<DestFolder>>& dests, Shared& shared)
        : dests_(dests), request_(shared.flush), copied_(shared.copied_bytes) {}
    EarlyFlush(const EarlyFlush&) = delete;
    EarlyFlush& operator=(const EarlyFlush&) = delete;
    ~EarlyFlush() { stop(); }

    void start() {
        EndingSignalsBlocked blocked;
        try {
            thread_ = std::thread([this] { run(); });
            request_.active = true;
        } catch (const std::system_error&) {
            // No early flushes: the closing one does them all.
        }
    }
    // Ends the thread once a flush in progress is done: kWriteFailed when one failed,
    // and then failure() says where.
    INT16 stop() {
        if (thread_.joinable()) {
            request_.active = false;
            {
                std::lock_guard<std::mutex> lock(request_.mutex);
                request_.stopping = true;
                request_.wake.notify_one();
            }
            thread_.join();
        }
        return result_;
    }
    const FlushFailure& failure() const { return failure_; }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(request_.mutex);
        for (;;) {
            request_.wake.wait(lock, [this] {
                return request_.stopping ||
                       copied_ - request_.flushed_at >= FlushRequest::kStepBytes;
            });
            if (request_.stopping) {
                return;
            }
            request_.flushed_at = copied_.load();
            lock.unlock();
            if (flush_folders(dests_, failure_) != kDone) {
                result_ = kWriteFailed;
            }
            lock.lock();
        }
    }
    const std::vector<std::unique_ptr<DestFolder>>& dests_;
    FlushRequest& request_;
    const std::atomic<uint64_t>& copied_;
    std::thread thread_;
    INT16 result_ = kDone;  // written by the thread, read after it has ended
    FlushFailure failure_;  // the same
};

// The copy as the user sees it: the frame's progress record, the gauge, the closing
// note. Every call that shows the copy is here.
class CopyView {
  public:
    // Shows the gauge at zero; the number of complete files after which an answers file
    // cancels, or -1.
    long begin(uint32_t files, uint64_t bytes) {
        progress_.active = true;
        progress_.files_total = files;
        progress_.bytes_total = bytes;
        frame::set_progress(progress_);
        return gauge::open(files, bytes);
    }
    // False when the user cancels.
    bool show(uint32_t files_done, uint64_t bytes_done, std::string current) {
        progress_.files_done = files_done;
        progress_.bytes_done = bytes_done;
        progress_.current = std::move(current);
        frame::set_progress(progress_);
        return gauge::update(files_done, bytes_done, progress_.current);
    }
    void end(INT16 result) {
        progress_.active = false;
        frame::set_progress(progress_);
        const frame::Progress& p = progress_;
        note_copy_end(p.files_done, p.files_total, p.bytes_done);
        gauge::close(result);
    }

  private:
    frame::Progress progress_;
};

// The workers a copy of jobs files uses: one a core the process may run on (or as set),
// never more than there are files.
unsigned worker_count(size_t jobs) {
    unsigned count = g_workers ? g_workers : usable_cores();
    count = std::clamp<unsigned>(count, 1, kMaxWorkers);
    return static_cast<unsigned>(std::min<size_t>(count, jobs));
}

// The threads that copy the jobs, each with its in-flight record for the signal handler.
class WorkerPool {
  public:
    // Starts count workers with the ending signals blocked, so that the handler runs on
    // the calling thread. A copy none of whose workers could start fails with
    // kOtherFailure.
    void start(unsigned count, const install::CopyList& list, Plan& plan, Shared& shared) {
        shared.running = count;
        platform::signals::add_cleanup(remove_in_flight);
        EndingSignalsBlocked blocked;
        try {
            for (unsigned i = 0; i < count; ++i) {
                threads_.emplace_back(worker, std::cref(list), std::ref(plan), std::ref(shared),
                                      std::ref(g_in_flight[i]));
            }
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.running -= count - static_cast<unsigned>(threads_.size());
            if (threads_.empty()) {
                shared.result = kOtherFailure;
            }
        }
        started_ = true;
    }
    // Waits for every worker; no temporary file is in flight after it.
    void join() {
        for (auto& t : threads_) {
            t.join();
        }
        threads_.clear();
        if (started_) {
            platform::signals::remove_cleanup(remove_in_flight);
            started_ = false;
        }
    }

  private:
    std::vector<std::thread> threads_;
    bool started_ = false;
};

// The calling thread's part while the workers copy: it tells the DOS layer of the files
// put in place, asks the user about the sources that could not be read and queues the
// retries, and shows the progress, until the last worker has ended.
class CallingThread {
  public:
    CallingThread(Shared& shared, std::vector<Job>& jobs, CopyView& view)
        : shared_(shared), jobs_(jobs), view_(view) {}

    void run() {
        std::unique_lock<std::mutex> lock(shared_.mutex);
        // The progress shows from the start; then at most 20 times a second.
        for (bool first = true; shared_.running > 0; first = false) {
            if (!first) {
                shared_.to_main.wait_for(lock, std::chrono::milliseconds(50));
            }
            tell_dos(lock);
            answer_failures(lock);
            lock.unlock();
            bool go_on = show();
            lock.lock();
            // A cancel that comes when every file is in place is too late to undo anything.
            if (!go_on && shared_.done_files < jobs_.size()) {
                shared_.fail(kCancelled);
            }
        }
    }
    // The figures so far on the gauge; false when the user cancels.
    bool show() {
        size_t cur = shared_.current;
        return view_.show(shared_.done_files, shared_.done_bytes,
                          cur < jobs_.size() ? dest_dos(jobs_[cur]) : std::string());
    }
    void tell_dos() {
        std::unique_lock<std::mutex> lock(shared_.mutex);
        tell_dos(lock);
    }

  private:
    // The DOS layer learns of each file put in place by its names, on this thread (it is
    // not for the workers to call), so that a lookup in a large folder afterwards does not
    // read the whole folder again. One call for each folder of the batch (the workers
    // spread over the folders, so the batch is put in folder order first), so that a
    // folder is looked at once for all of its files rather than once for each.
    void tell_dos(std::unique_lock<std::mutex>& lock) {
        changed_.clear();
        changed_.swap(shared_.changed);
        lock.unlock();
        std::stable_sort(changed_.begin(), changed_.end(),
                         [&](const Shared::Change& a, const Shared::Change& b) {
                             return std::less<const DestFolder*>()(jobs_[a.job].dest,
                                                                   jobs_[b.job].dest);
                         });
        for (size_t i = 0; i < changed_.size();) {
            const auto* dest = jobs_[changed_[i].job].dest;
            names_.clear();
            for (; i < changed_.size() && jobs_[changed_[i].job].dest == dest; ++i) {
                const Shared::Change& c = changed_[i];
                if (!c.temp_name.empty()) {
                    names_.push_back(c.temp_name);
                }
                names_.push_back(jobs_[c.job].final_name);
            }
            dest->folder->changed(names_);
        }
        lock.lock();
    }
    // Each source failure in turn: Retry queues the job again, Cancel ends the copy.
    void answer_failures(std::unique_lock<std::mutex>& lock) {
        while (!shared_.failures.empty()) {
            Shared::Failure f = shared_.failures.front();
            shared_.failures.pop_front();
            lock.unlock();
            bool asked = false;
            bool retry = false;
            if (!shared_.stop) {
                if (f.outcome.unlisted) {
                    f.outcome.err = unlisted_errno(source_dos(jobs_[f.job]));
                }
                retry = ask_retry(jobs_[f.job], f.outcome, asked);
            }
            lock.lock();
            shared_.pending--;
            if (retry) {
                look_again(jobs_[f.job]);
                shared_.retry.push_back(f.job);
            } else {
                shared_.fail(asked || shared_.stop ? kCancelled : kReadFailed);
            }
            shared_.to_workers.notify_all();
        }
    }
    Shared& shared_;
    std::vector<Job>& jobs_;
    CopyView& view_;
    std::vector<Shared::Change> changed_;
    std::vector<std::string> names_;
};

}  // namespace

void set_workers(unsigned count) {
    g_workers = count;
}

void set_flush(bool flush) {
    g_flush = flush;
}

INT16 copy_files(WORD toolkit) {
    Shared shared;
    if (toolkit == 0 || toolkit != session::toolkit_handle() || !session::install_started()) {
        emit_end(shared, kOtherFailure);
        return kOtherFailure;
    }
    const install::CopyList& list = install::copy_list();
    Plan plan;
    INT16 early = open_folders(list, plan);
    if (early == kDone) {
        plan_jobs(list, plan);
    }
    std::vector<Job>& jobs = plan.jobs;

    CopyView view;
    shared.budget = view.begin(static_cast<uint32_t>(jobs.size()), plan.total_bytes);
    if (early != kDone) {
        shared.result = early;
    } else if (shared.budget >= 0 && static_cast<size_t>(shared.budget) >= jobs.size()) {
        shared.budget = -1;  // the copy ends before the user would cancel it
    }
    WorkerPool pool;
    EarlyFlush early_flush(plan.dests, shared);
    if (early == kDone) {
        if (g_flush) {
            early_flush.start();
        }
        pool.start(worker_count(jobs.size()), list, plan, shared);
    }
    CallingThread calling(shared, jobs, view);
    try {
        calling.run();
    } catch (...) {
        // The run ends from a message box or the display (a bad answer, the task ended):
        // the workers stop and clean up before it unwinds further.
        shared.stop_all(kCancelled);
        pool.join();
        early_flush.stop();
        calling.tell_dos();
        plan.dests.clear();
        emit_end(shared, kCancelled);
        throw;
    }
    pool.join();
    INT16 flushed_early = early_flush.stop();
    calling.tell_dos();
    if (shared.decisive) {
        report_failure(jobs[shared.decisive->job], shared.decisive->outcome);
    }
    // The last figures show while the flush below runs, which on a slow disk is a while.
    calling.show();
    INT16 result = shared.result;
    if (result == kDone && g_flush) {
        FlushFailure failed = early_flush.failure();
        result = flush_folders(plan.dests, failed);
        if (result == kDone) {
            result = flushed_early;
        }
        if (failed.folder) {
            failed.report_it();
        }
    }
    plan.dests.clear();
    // The event first: a back end may end the task when it hears the copy has ended.
    emit_end(shared, result);
    view.end(result);
    return result;
}

}  // namespace toolkit::copier

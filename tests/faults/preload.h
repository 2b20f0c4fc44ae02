// Runs a program with the fault shim preloaded, in the foreground or in the background so
// that a test can signal it halfway.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace faults {

// The environment that preloads the shim with the given rules and fault log; merged over
// a sandbox's own variables. Sanitized programs are told to accept the shim ahead of
// their runtime.
std::map<std::string, std::string> shim_env(const std::string& rules,
                                            const std::filesystem::path& log);

// The copy writes each new file with no name (O_TMPFILE) until it is placed, where the file
// system has such files, and under a temporary name otherwise; it links an unnamed file
// by its descriptor, or through /proc where the kernel refuses that. The fault tests run
// each way: with FAULT_COPY_TEMP=named in the test's environment (the ctest names ending
// in ".named") every program they start finds unnamed files refused, as on a file system
// without them, and names its temporary files; with FAULT_COPY_TEMP=proc (".proc") it
// finds links by descriptor refused, as on a kernel before 6.10, and links through /proc.
bool named_temporaries();
inline constexpr const char* kNoUnnamedFiles = "call=tmpfile,errno=EOPNOTSUPP,path=*";
inline constexpr const char* kNoLinksByDescriptor = "call=flink,errno=ENOENT,path=*";
// The glob, below a folder, of the files the copy is writing there: the shim matches an
// unnamed file by what the host shows for it, "FOLDER/#INODE (deleted)".
std::string temp_glob();

// The lines the shim wrote to its fault log: one per fault it made.
std::vector<std::string> fault_log(const std::filesystem::path& log);

struct Output {
    int code = -1;  // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

// A program started in the background with the given environment only; its output goes
// to files in scratch. Its standard input is /dev/null, or stdin_file opened for reading
// and writing (as a terminal is), so that a test can see whether anything was written
// there.
class Child {
  public:
    Child(const std::string& exe, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env, const std::filesystem::path& scratch,
          const std::filesystem::path& stdin_file = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // Waits for the end; a program that outlives the timeout is killed and fails the wait.
    Output wait(int timeout_ms = 30000);

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

Output run(const std::string& exe, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env, const std::filesystem::path& scratch);

// Polls until ready() holds or the timeout passes; false on timeout.
template <typename Ready>
bool wait_until(Ready ready, int timeout_ms = 20000);

}  // namespace faults

#include <chrono>
#include <thread>

template <typename Ready>
bool faults::wait_until(Ready ready, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return ready();
}

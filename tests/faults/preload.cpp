/*
 * Builds the environment that preloads the fault shim, and starts programs under it with their
 * output sent to files. A caller passes the map from shim_env to Child or run, and reads the
 * shim's log with fault_log afterwards. Child holds the process id from the spawn until wait()
 * reaps the process; from then on it is -1, which turns signal() and the destructor into no-ops.
 */
#include "tests/faults/preload.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/reaper.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace faults {

namespace {

bool copy_temp_is(const char* way) {
    const char* how = std::getenv("FAULT_COPY_TEMP");
    return how && std::string(how) == way;
}

}  // namespace

bool named_temporaries() {
    return copy_temp_is("named");
}

// The "proc" way also gets "#*": its files are still unnamed and only the linking differs.
std::string temp_glob() {
    return named_temporaries() ? "~clipsetup-*" : "#*";
}

std::map<std::string, std::string> shim_env(const std::string& rules, const fs::path& log) {
    std::map<std::string, std::string> env;
    env["LD_PRELOAD"] = FAULT_SHIM;
    std::string all = rules;
    if (named_temporaries()) {
        // A rule's path runs to the end of the rule, so the added rule needs ";" before it:
        // "call=read,errno=EIO" becomes
        // "call=read,errno=EIO;call=tmpfile,errno=EOPNOTSUPP,path=*".
        all += (all.empty() ? "" : ";") + std::string(kNoUnnamedFiles);
    } else if (copy_temp_is("proc")) {
        all += (all.empty() ? "" : ";") + std::string(kNoLinksByDescriptor);
    }
    if (!all.empty()) {
        env["CLIPFAULT_RULES"] = all;
    }
    if (!log.empty()) {
        env["CLIPFAULT_LOG"] = log.string();
    }
    // The sanitizer runtime wants to be the first library; the shim only forwards to it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The child inherits nothing, so the test's own options are carried over here: "a=1" becomes
    // "a=1:verify_asan_link_order=0".
    env["ASAN_OPTIONS"] =
        std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    return env;
}

std::vector<std::string> fault_log(const fs::path& log) {
    std::vector<std::string> lines;
    std::istringstream in(test_support::read_file(log));
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

Child::Child(const std::string& exe, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const fs::path& scratch,
             const fs::path& stdin_file)
    : out_(scratch / "child.out"), err_(scratch / "child.err") {
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) {
        env_strings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env_strings is complete, since growing it could move the
    // strings.
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{exe};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_file.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        // There is no O_TRUNC, so what the file already holds stays readable as input.
        posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDWR | O_CREAT, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string cwd = scratch.string();
    // File actions run in the order added: the opens above resolve relative paths in the caller's
    // folder, while a relative exe is looked up in scratch.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawn returns its error number and does not search PATH.
    int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + exe);
    }
    test_support::end_with_test(pid_);
}

Child::~Child() {
    // After wait() the id may belong to another process, and kill(-1) would reach far beyond this
    // child.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int sig) const {
    if (pid_ > 0) {
        ::kill(pid_, sig);
    }
}

Output Child::wait(int timeout_ms) {
    Output o;
    int status = 0;
    bool ended = wait_until([&] { return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_; },
                            timeout_ms);
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        o.err = "timed out\n";
    }
    pid_ = -1;
    // A program ended by SIGTERM (15) gives 143.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = test_support::read_file(out_);
    o.err += test_support::read_file(err_);
    if (!ended) {
        // Replaces the 137 that the SIGKILL above would give, so a timeout differs from a kill
        // from elsewhere.
        o.code = -1;
    }
    return o;
}

Output run(const std::string& exe, const std::vector<std::string>& args,
           const std::map<std::string, std::string>& env, const fs::path& scratch) {
    return Child(exe, args, env, scratch).wait();
}

}  // namespace faults

/*
 * Runs the clipsetup executable as a child process in a scratch folder and gathers its exit code,
 * output and transcript into one result. A test first writes the machine files it wants, then
 * calls run, which builds a fresh environment, starts the child, waits up to a deadline and parses
 * the transcript line by line. Runs of one sandbox share its folder: what a run leaves in the
 * machine directory is there for the next, while the transcript and output files are replaced.
 */
#include "tests/support/e2e.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/reaper.h"

extern char** environ;

namespace fs = std::filesystem;

namespace test_support {

std::vector<Json> RunResult::of(const std::string& ev) const {
    std::vector<Json> out;
    for (const Json& e : events) {
        if (e["ev"].string == ev) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> RunResult::kinds() const {
    std::vector<std::string> out;
    for (const Json& e : events) {
        out.push_back(e["ev"].string);
    }
    return out;
}

Sandbox::Sandbox() = default;

void Sandbox::machine_ini(const std::string& text) const {
    tmp_.dir("home/drive_c");
    tmp_.file("home/machine.ini", text);
}

void Sandbox::reg_dat(const std::string& text) const {
    tmp_.file("home/reg.dat", text);
}

RunResult Sandbox::run(const RunOptions& options) const {
    std::map<std::string, std::string> env;
    env["PATH"] = "/usr/bin:/bin";
    env["HOME"] = root().string();
    env["CLIPSETUP_HOME"] = home().string();
    fs::path transcript = root() / "transcript.jsonl";
    // Without this, a child that writes no transcript would be credited with the events of an
    // earlier run.
    fs::remove(transcript);
    env["CLIPSETUP_TRANSCRIPT"] = transcript.string();
    if (options.answers) {
        fs::path answers = root() / "answers.txt";
        tmp_.file("answers.txt", *options.answers);
        env["CLIPSETUP_ANSWERS"] = answers.string();
    }
    // Applied last, so a test can replace or drop the base variables too. An empty value removes
    // the variable, which means one cannot be passed on as empty.
    for (const auto& [k, v] : options.env) {
        if (v.empty()) {
            env.erase(k);
        } else {
            env[k] = v;
        }
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) {
        env_strings.push_back(k + "=" + v);
    }
    // These pointers refer into env_strings, which must not change or go away before the spawn;
    // argv depends on arg_strings in the same way.
    std::vector<char*> envp;
    for (auto& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> arg_strings{CLIPSETUP_EXE};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);

    // With output going to files, the child cannot block on a full pipe while the parent only
    // polls for its end.
    fs::path out_path = root() / "stdout.txt";
    fs::path err_path = root() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::string cwd = (options.cwd.empty() ? root() : options.cwd).string();
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, CLIPSETUP_EXE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " CLIPSETUP_EXE);
    }
    end_with_test(pid);
    // A run that hangs ends the test with a failure of its own instead of at ctest's
    // timeout; far longer than any run takes, even under the sanitizers on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    int status = 0;
    bool hung = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // The killed child still has to be waited for, or it would remain as a zombie.
            waitpid(pid, &status, 0);
            hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    RunResult result;
    // The hang is tested first because the kill would otherwise read as 128 + 9 = 137. A child
    // ended by SIGABRT gives 128 + 6 = 134, clear of its own exit codes 0 and 10 to 12.
    result.code = hung ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out_path);
    result.err = (hung ? "clipsetup did not end within 10 minutes and was killed\n" : "") +
                 read_file(err_path);
    result.transcript = read_file(transcript);
    std::istringstream lines(result.transcript);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            result.events.push_back(parse_json(line));
        }
    }
    return result;
}

}  // namespace test_support

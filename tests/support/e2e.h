// Runs the real clipsetup executable as a user or script would: a machine directory made
// by the test, an answers file, a transcript, and a clean environment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/reaper.h"
#include "tests/support/temp_dir.h"

namespace test_support {

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
    std::vector<Json> events;  // the transcript, one object a line
    std::string transcript;

    // Events of one kind, in order.
    std::vector<Json> of(const std::string& ev) const;
    // "ev" values in order, for order checks.
    std::vector<std::string> kinds() const;
};

// The outcomes of a run in its exit code.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitEnded = 10;       // ended by the user before anything was copied
inline constexpr int kExitIncomplete = 11;  // the copy was cancelled
inline constexpr int kExitFailed = 12;

// Answers that end a run at its first dialog: Cancel, then Yes to "Are you sure you want to
// Cancel the Installation?".
inline constexpr const char* kEndAtDialog = "dialog cancel\nbox yes\n";

struct RunOptions {
    std::vector<std::string> args;
    std::optional<std::string> answers;      // content of the answers file; none: unset
    std::map<std::string, std::string> env;  // added to (or, with "", removed from) the base
    std::filesystem::path cwd;               // default: the scratch folder
};

// A scratch folder with a machine directory "home" inside it. The machine directory is
// not created: the first run makes its defaults unless the test writes files first.
class Sandbox {
  public:
    Sandbox();
    const std::filesystem::path& root() const { return tmp_.path(); }
    std::filesystem::path home() const { return tmp_.path() / "home"; }
    std::filesystem::path dir(const std::string& relative) const { return tmp_.dir(relative); }
    std::filesystem::path file(const std::string& relative, const std::string& content) const {
        return tmp_.file(relative, content);
    }
    // Writes home/machine.ini (and makes home/drive_c).
    void machine_ini(const std::string& text) const;
    void reg_dat(const std::string& text) const;

    RunResult run(const RunOptions& options) const;

  private:
    TempDir tmp_;
};

}  // namespace test_support

// The record of a terminal run: each answer the user gives, written as the answers-file
// line that gives the same answer in a replay, so that a run at the terminal can be
// played again unattended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::tty {

// The lines, UTF-8 like the answers file; texts are given in code page 1252.
std::string box_line(INT16 id);
// The line for a box as it was asked: a box that a dialog asks about what it found (an
// existing folder) may not come in a replay on another machine, so it is written in the
// optional form "? box yes ~ FIRST-LINE-OF-ITS-TEXT"; any other box as box_line(id).
std::string box_line(const BoxRequest& box, INT16 id);
std::string dialog_ok_line(std::string_view cp1252_text);
std::string copy_cancel_line(uint32_t files);

class RecordFile {
  public:
    RecordFile() = default;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile();

    // Creates the file anew; an empty path records nothing.
    bool open(const std::string& path, std::string& error);
    // Each line goes to the file at once: a run that ends abruptly keeps every answer
    // given so far.
    void write(const std::string& line);
    // Whether a line could not be written (kept until the run ends, to be reported).
    bool failed() const { return failed_; }
    const std::string& path() const { return path_; }
    void close();
    // Tells standard error, once the run is over, that the file lacks some answers.
    void report_failure() const;

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

}  // namespace platform::ui::tty

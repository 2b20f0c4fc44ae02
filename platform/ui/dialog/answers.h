// The answers file, both ways: the script back end reads one and answers the run from it;
// the terminal and the window write one as the user answers (the record), each answer as
// the line that gives the same answer in a replay, so that a run at the terminal or the
// window can be played again unattended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::dialog {

enum class ActionKind { box, dialog, copy };
enum class DialogChoice { ok, cancel, close };

// One line of an answers file.
struct Action {
    ActionKind kind = ActionKind::box;
    int line = 0;        // in the answers file, from 1
    std::string source;  // the line as written (UTF-8), for messages

    // box: the button's id (IDOK ...), and the start the box's text must have; an
    // optional box ("? box") answers only a box whose text has that start, and is passed
    // over by any other question
    INT16 button = 0;
    bool optional = false;
    bool has_prefix = false;
    std::string prefix;  // code page 1252

    // dialog: the choice; for ok, the edit field's new text when has_text
    DialogChoice choice = DialogChoice::ok;
    bool has_text = false;
    std::string text;  // code page 1252

    // copy: cancel once this many files are copied
    long after_files = 0;
};

// Reading. Parses an answers file's text (UTF-8, LF or CRLF). On a syntax error returns
// false with error "FILE:LINE: what is wrong".
bool parse_answers(const std::string& file, std::string_view text, std::vector<Action>& out,
                   std::string& error);

// The largest answers file read: far more actions than any run asks for.
constexpr size_t kMaxAnswersBytes = 1 << 20;

// Reads an answers file whole. Only a regular file of at most kMaxAnswersBytes is read;
// on failure returns false with error naming the file and what is wrong.
bool read_answers_file(const std::string& path, std::string& text, std::string& error);

// Writing: the lines, UTF-8 like the answers file; texts are given in code page 1252.
std::string box_line(INT16 id);
// The line for a box as it was asked: a box that a dialog asks about what it found (an
// existing folder) may not come in a replay on another machine, so it is written in the
// optional form "? box yes ~ FIRST-LINE-OF-ITS-TEXT"; any other box as box_line(id).
std::string box_line(const BoxRequest& box, INT16 id);
std::string dialog_ok_line(std::string_view cp1252_text);
std::string copy_cancel_line(uint32_t files);

// How every error of RecordFile::open begins, so that a caller can tell it from a
// display's other errors.
inline constexpr std::string_view kRecordFileError = "cannot create the record file ";

// The record file of a run.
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

}  // namespace platform::ui::dialog

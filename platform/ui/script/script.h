// The script back end: an answers file, read and checked before the run, answers each
// message box, dialog and copy in turn; any mismatch ends the run with exit 100.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::script {

enum class ActionKind { box, dialog, copy };
enum class DialogChoice { ok, cancel, close };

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

// Parses an answers file's text (UTF-8, LF or CRLF). On a syntax error returns false with
// error "FILE:LINE: what is wrong".
bool parse_answers(const std::string& file, std::string_view text, std::vector<Action>& out,
                   std::string& error);

class ScriptDisplay : public Display {
  public:
    // file is the name used in messages; empty when the run has no answers file.
    ScriptDisplay(std::string file, std::vector<Action> actions);

    INT16 message_box(const BoxRequest& box) override;
    bool wait_input() override { return false; }
    // Takes the next action, which must be a dialog's: replaces the edit field's text when
    // it gives one, then presses OK or Cancel or chooses Close.
    bool dialog_input(DialogInput& dialog) override;

    // Takes the next action when it is a copy's: the user presses the modeless dialog's
    // Cancel (the copy's gauge) once its gauge has counted that many steps (files).
    long modeless_begin(const DialogInput& dialog) override;
    // No one watches the screen: diagnostics go to standard error.
    void diagnostic(const std::string& utf8) override;
    void finish(int exit_code) override;

    // Consumes the next action for a question of the program; asked says what asks, as
    // "the dialog \"ASKPATH\"", and box_text is a message box's text. Optional lines that
    // do not answer it are passed over first. When no action is left or the next is of
    // another kind, the run ends with exit 100 naming both. Never returns without an action.
    const Action& take(ActionKind kind, const std::string& asked,
                       const std::string* box_text = nullptr);

    // Ends the run with exit 100: "FILE:LINE: "SOURCE" answers ASKED, but PROBLEM".
    // For the checks a caller makes on the action take() gave it.
    [[noreturn]] void reject(const Action& action, const std::string& asked,
                             const std::string& problem) const;

    // "FILE:LINE", where an action comes from.
    std::string where(const Action& action) const;

    size_t remaining() const { return actions_.size() - next_; }

  private:
    // Steps past the optional lines at the next position that do not answer a box with
    // this text (every one of them when there is no box).
    void pass_over_optional(const std::string* box_text);

    std::string file_;
    std::vector<Action> actions_;
    size_t next_ = 0;
    bool finished_ = false;
};

// The largest answers file read: far more actions than any run asks for.
constexpr size_t kMaxAnswersBytes = 1 << 20;

// Reads an answers file whole. Only a regular file of at most kMaxAnswersBytes is read;
// on failure returns false with error naming the file and what is wrong.
bool read_answers_file(const std::string& path, std::string& text, std::string& error);

// Reads and parses an answers file. On failure returns null with error naming the file
// (and the line): the launcher reports it and ends with exit 100.
std::unique_ptr<Display> make_script_display(const std::string& path, std::string& error);
// The same for a text at hand; file names it in messages.
std::unique_ptr<Display> make_script_display_from_text(const std::string& file,
                                                       std::string_view text, std::string& error);

}  // namespace platform::ui::script

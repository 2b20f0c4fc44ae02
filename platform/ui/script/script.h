// The script back end: an answers file, read and checked before the run, answers each
// message box, dialog and copy in turn; any mismatch ends the run with exit 100.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog/answers.h"
#include "platform/ui/display.h"
#include "platform/win16/types.h"

namespace platform::ui::script {

// The answers file's lines, as the dialog module reads and writes them.
using dialog::Action;
using dialog::ActionKind;
using dialog::DialogChoice;
using dialog::kMaxAnswersBytes;
using dialog::parse_answers;
using dialog::read_answers_file;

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

// Reads and parses an answers file. On failure returns null with error naming the file
// (and the line): the launcher reports it and ends with exit 100.
std::unique_ptr<Display> make_script_display(const std::string& path, std::string& error);
// The same for a text at hand; file names it in messages.
std::unique_ptr<Display> make_script_display_from_text(const std::string& file,
                                                       std::string_view text, std::string& error);

}  // namespace platform::ui::script

// The script back end's run-time half: hands out the actions in order and ends the run
// at the first answer that does not fit the question.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/host/process_exit.h"
#include "platform/host/text.h"
#include "platform/host/transcript.h"
#include "platform/ui/dialog/controller.h"
#include "platform/ui/script/script.h"

namespace platform::ui::script {

namespace {

const char* kind_word(ActionKind kind) {
    switch (kind) {
        case ActionKind::box:
            return "box";
        case ActionKind::dialog:
            return "dialog";
        case ActionKind::copy:
            return "copy";
    }
    return "";
}

// Serves the messages of message_box. An id outside these seven gives "?", so the text can still
// be built.
const char* button_name(INT16 id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "Abort";
        case IDRETRY:
            return "Retry";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
    }
    return "?";
}

}  // namespace

ScriptDisplay::ScriptDisplay(std::string file, std::vector<Action> actions)
    : file_(std::move(file)), actions_(std::move(actions)) {}

std::string ScriptDisplay::where(const Action& action) const {
    return file_ + ":" + std::to_string(action.line);
}

// host_fail must not return here: this function is declared noreturn, and its callers carry on
// after the call as if their check had passed.
void ScriptDisplay::reject(const Action& action, const std::string& asked,
                           const std::string& problem) const {
    host_fail(kExitAnswers,
              where(action) + ": \"" + action.source + "\" answers " + asked + ", but " + problem);
}

// next_ only moves forward, so a line passed over here is gone for later questions too. With
// optional lines for "Disk" and "Folder" at the front and a box text "Folder exists", the first is
// dropped and the loop stops at the second. A box text shorter than the prefix does not match, and
// an empty prefix matches every text.
void ScriptDisplay::pass_over_optional(const std::string* box_text) {
    while (next_ < actions_.size() && actions_[next_].optional) {
        const Action& a = actions_[next_];
        if (box_text && box_text->compare(0, a.prefix.size(), a.prefix) == 0) {
            return;
        }
        ++next_;
    }
}

// The reference returned points into actions_, which is not changed after construction, so it
// stays valid while the display lives. The order matters: optional lines go first, so that both
// the end of the list and the kind are judged on the line that really has to answer.
const Action& ScriptDisplay::take(ActionKind kind, const std::string& asked,
                                  const std::string* box_text) {
    pass_over_optional(box_text);
    if (next_ >= actions_.size()) {
        host_fail(kExitAnswers, file_.empty() ? "there is no answers file to answer " + asked
                                              : file_ + ": the answers ended before " + asked);
    }
    const Action& action = actions_[next_++];
    if (action.kind != kind) {
        reject(action, asked, std::string("that needs a \"") + kind_word(kind) + "\" line");
    }
    return action;
}

INT16 ScriptDisplay::message_box(const BoxRequest& box) {
    std::string asked =
        "the message box " + transcript::quote(box.caption) + " " + transcript::quote(box.text);
    const Action& action = take(ActionKind::box, asked, &box.text);
    // The loop does two things at once: it looks for the answer's button among those the box has,
    // and it collects all their names, as in "Yes, No", for the message when it is not there.
    std::string offered;
    bool has = false;
    for (INT16 id : box_buttons(box.flags)) {
        offered += offered.empty() ? "" : ", ";
        offered += button_name(id);
        has = has || id == action.button;
    }
    if (!has) {
        reject(action, asked,
               std::string("it has no ") + button_name(action.button) + " button (only " + offered +
                   ")");
    }
    // A required line is not compared with the text on the way through take, so its prefix is
    // checked here. A mismatch ends the run instead of moving on to the next line.
    if (action.has_prefix && box.text.compare(0, action.prefix.size(), action.prefix) != 0) {
        reject(action, asked, "its text does not begin with " + transcript::quote(action.prefix));
    }
    return action.button;
}

// The dialog is worked through a Controller attached to it, so the answer is given as edits and
// button presses. An answer that does not fit ends the run inside take or reject, so a return is
// always true.
bool ScriptDisplay::dialog_input(DialogInput& dialog) {
    const std::string asked = "the dialog " + transcript::quote(dialog.template_name());
    const Action& action = take(ActionKind::dialog, asked);
    dialog::Controller controller;
    controller.attach(dialog);
    switch (action.choice) {
        case DialogChoice::ok:
            // The text goes in before OK is pressed, so that the press finds it in the field.
            // has_text tells a line that gives an empty text from one that gives none, which
            // leaves the field as it is.
            if (action.has_text && !controller.answer_text(action.text)) {
                reject(action, asked, "it has no edit field to take the text");
            }
            controller.press(IDOK);
            break;
        case DialogChoice::cancel:
            controller.press(IDCANCEL);
            break;
        case DialogChoice::close:
            controller.close();
            break;
    }
    return true;
}

// A copy's gauge asks only when the answers say the copy should be cancelled: a copy that
// runs to its end needs no line.
long ScriptDisplay::modeless_begin(const DialogInput& dialog) {
    (void)dialog;
    // Optional lines before a copy's line are passed over; before any other they stay
    // for the box they may be meant for.
    size_t at = next_;
    // The search runs on a copy of next_, so that finding no copy line consumes nothing. With
    // next_ at 3, optional lines at 3 and 4 and a copy line at 5, next_ becomes 6; with a box line
    // at 5 the result is -1 and next_ stays 3.
    while (at < actions_.size() && actions_[at].optional) {
        ++at;
    }
    if (at >= actions_.size() || actions_[at].kind != ActionKind::copy) {
        return -1;
    }
    next_ = at + 1;
    return actions_[at].after_files;
}

void ScriptDisplay::diagnostic(const std::string& utf8) {
    std::fprintf(stderr, "clipsetup: %s\n", utf8.c_str());
}

void ScriptDisplay::finish(int exit_code) {
    if (finished_) {
        return;
    }
    // Set before the check below, so that a second call returns at once, even one made while
    // host_fail is ending the run.
    finished_ = true;
    // Optional lines are never owed: a box that did not come needs no answer.
    pass_over_optional(nullptr);
    // A run that already failed keeps its own code and message.
    if (exit_code < 0 || exit_code > 99 || next_ >= actions_.size()) {
        return;
    }
    // Reached only with an exit code from 0 to 99 and a required line left over. Only the first
    // such line is named, however many follow it.
    const Action& action = actions_[next_];
    host_fail(kExitAnswers, where(action) + ": \"" + action.source +
                                "\" was not used: the program ended (exit code " +
                                std::to_string(exit_code) + ")");
}

std::unique_ptr<Display> make_script_display_from_text(const std::string& file,
                                                       std::string_view text, std::string& error) {
    std::vector<Action> actions;
    // The whole text is parsed before a display exists, so a bad last line is found before the
    // first question is answered.
    if (!parse_answers(file, text, actions, error)) {
        return nullptr;
    }
    return std::make_unique<ScriptDisplay>(file, std::move(actions));
}

std::unique_ptr<Display> make_script_display(const std::string& path, std::string& error) {
    std::string text;
    if (!read_answers_file(path, text, error)) {
        return nullptr;
    }
    // The name appears only in messages, which quote it bounded.
    return make_script_display_from_text(text::path_excerpt(path), text, error);
}

}  // namespace platform::ui::script

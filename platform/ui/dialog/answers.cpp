// The answers file's syntax: one action a line, checked whole before the run begins so
// that a typo never surfaces halfway through an installation; and the lines a record
// writes in it.
#include "platform/ui/dialog/answers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/eintr.h"
#include "platform/host/text.h"

namespace platform::ui::dialog {

namespace {

constexpr long kMaxCount = 999999999;

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

struct Line {
    std::string_view s;
    size_t pos = 0;

    void skip_blanks() {
        while (pos < s.size() && is_blank(s[pos])) {
            ++pos;
        }
    }
    bool at_end() const { return pos >= s.size(); }
    std::string_view word() {
        skip_blanks();
        size_t start = pos;
        while (pos < s.size() && !is_blank(s[pos])) {
            ++pos;
        }
        return s.substr(start, pos - start);
    }
    // Only blanks may be left.
    bool rest_blank() {
        skip_blanks();
        return at_end();
    }
};

struct Button {
    std::string_view word;
    INT16 id;
};

constexpr Button kButtons[] = {{"ok", IDOK},         {"yes", IDYES},     {"no", IDNO},
                               {"cancel", IDCANCEL}, {"retry", IDRETRY}, {"abort", IDABORT},
                               {"ignore", IDIGNORE}};

// Texts are compared with the program's, which are Windows-1252: a character without a
// form there could never match, and bytes that are not UTF-8 mean the file is not what
// it claims to be.
bool to_cp1252(std::string_view utf8, std::string& out) {
    out = text::utf8_to_cp1252(utf8);
    return text::cp1252_to_utf8(out) == utf8 && out.find('\0') == std::string::npos;
}

// Each returns an empty string when the rest of its line is good, else what is wrong.
// "box BUTTON [~ TEXT]", after "?" for an optional box.
std::string parse_box(std::string_view s, Line& l, Action& a) {
    a.kind = ActionKind::box;
    std::string_view b = l.word();
    if (b.empty()) {
        return "\"box\" needs a button: ok, yes, no, cancel, retry, abort or ignore";
    }
    for (const Button& button : kButtons) {
        if (b == button.word) {
            a.button = button.id;
        }
    }
    if (a.button == 0) {
        return "unknown button \"" + text::excerpt(b) +
               "\" (expected ok, yes, no, cancel, retry, abort or ignore)";
    }
    if (l.rest_blank()) {
        return a.optional ? "\"? box\" needs \"~ TEXT\": the text that tells its box" : "";
    }
    if (s[l.pos] != '~') {
        return "only \"~ TEXT\" may follow the button, not \"" + text::excerpt(s.substr(l.pos)) +
               "\"";
    }
    ++l.pos;
    // The text runs verbatim to the end of the line: a box's text may end in a blank.
    if (l.at_end() || !is_blank(s[l.pos]) || l.pos + 1 >= s.size()) {
        return "\"~\" needs a blank and then the text the box's text begins with";
    }
    if (!to_cp1252(s.substr(l.pos + 1), a.prefix)) {
        return "the text is not UTF-8, or has a character that Windows-1252 lacks";
    }
    a.has_prefix = true;
    return "";
}

// "dialog ok [TEXT]", "dialog cancel", "dialog close".
std::string parse_dialog(std::string_view s, Line& l, Action& a) {
    a.kind = ActionKind::dialog;
    std::string_view c = l.word();
    if (c == "ok") {
        a.choice = DialogChoice::ok;
        if (l.at_end()) {
            return "";  // the field keeps its text
        }
        std::string_view t = s.substr(l.pos + 1);
        if (t.empty()) {
            // A blank nobody can see would silently empty the field.
            return "nothing follows \"dialog ok \"; write dialog ok \"\" for the empty text";
        }
        if (t == "\"\"") {
            t = {};
        }
        if (!to_cp1252(t, a.text)) {
            return "the text is not UTF-8, or has a character that Windows-1252 lacks";
        }
        a.has_text = true;
        return "";
    }
    if (c == "cancel" || c == "close") {
        a.choice = c == "cancel" ? DialogChoice::cancel : DialogChoice::close;
        if (!l.rest_blank()) {
            return "nothing may follow \"dialog " + std::string(c) + "\"";
        }
        return "";
    }
    if (c.empty()) {
        return "\"dialog\" needs ok, cancel or close";
    }
    return "unknown dialog answer \"" + text::excerpt(c) + "\" (expected ok, cancel or close)";
}

// "copy cancel after N".
std::string parse_copy(Line& l, Action& a) {
    a.kind = ActionKind::copy;
    if (l.word() != "cancel" || l.word() != "after") {
        return "expected \"copy cancel after N\"";
    }
    std::string_view n = l.word();
    long value = 0;
    bool good = !n.empty() && n.size() <= 9;
    // Only a word already known to be short is accumulated: the digits of a long
    // one would overflow long before it is refused.
    for (char d : n) {
        good = good && d >= '0' && d <= '9';
        if (good) {
            value = value * 10 + (d - '0');
        }
    }
    if (!good || value > kMaxCount) {
        return "N in \"copy cancel after N\" must be a whole number from 0 to 999999999";
    }
    if (!l.rest_blank()) {
        return "nothing may follow \"copy cancel after " + text::excerpt(n) + "\"";
    }
    a.after_files = value;
    return "";
}

// Returns an empty string when the line is good, else what is wrong with it.
std::string parse_line(std::string_view s, Action& a) {
    Line l{s};
    std::string_view verb = l.word();
    if (verb == "?") {
        // "? box BUTTON ~ TEXT": a box that may or may not be asked, known by its text.
        a.optional = true;
        verb = l.word();
        if (verb != "box") {
            return "\"?\" must be followed by a box line: ? box BUTTON ~ TEXT";
        }
    }
    if (verb == "box") {
        return parse_box(s, l, a);
    }
    if (verb == "dialog") {
        return parse_dialog(s, l, a);
    }
    if (verb == "copy") {
        return parse_copy(l, a);
    }
    return "unknown action \"" + text::excerpt(verb) + "\" (expected box, dialog or copy)";
}

}  // namespace

bool parse_answers(const std::string& file, std::string_view text, std::vector<Action>& out,
                   std::string& error) {
    out.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);  // editors that mark UTF-8 files
    }
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
        }
        size_t first = 0;
        while (first < raw.size() && is_blank(raw[first])) {
            ++first;
        }
        std::string_view s = raw.substr(first);
        if (s.empty() || s[0] == '#') {
            continue;
        }
        Action a;
        a.line = number;
        // Only for messages, which quote a bounded excerpt of what the file says.
        a.source = text::excerpt(s);
        std::string problem = parse_line(s, a);
        if (!problem.empty()) {
            error = file + ":" + std::to_string(number) + ": " + problem;
            out.clear();
            return false;
        }
        out.push_back(std::move(a));
    }
    return true;
}

bool read_answers_file(const std::string& path, std::string& text, std::string& error) {
    text.clear();
    // Without blocking: a FIFO with no writer must not hang the run before it starts.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Say why: a mistyped name and a file without read permission need different fixes.
        error =
            text::path_excerpt(path) + ": cannot read the answers file: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        error = text::path_excerpt(path) + ": the answers file is a directory";
        ok = false;
    } else if (ok && !S_ISREG(st.st_mode)) {
        // A device or a pipe may never end (/dev/zero, /dev/tty).
        error = text::path_excerpt(path) + ": the answers file is not a regular file";
        ok = false;
    } else if (ok && st.st_size > static_cast<off_t>(kMaxAnswersBytes)) {
        error = text::path_excerpt(path) + ": the answers file is larger than " +
                std::to_string(kMaxAnswersBytes) + " bytes";
        ok = false;
    } else if (!ok) {
        error =
            text::path_excerpt(path) + ": cannot read the answers file: " + std::strerror(errno);
    }
    // The size is read again rather than trusted: the file may grow while it is read.
    char buf[16384];
    while (ok) {
        ssize_t n = platform::retry_eintr([&] { return ::read(fd, buf, sizeof buf); });
        if (n < 0) {
            error = text::path_excerpt(path) +
                    ": cannot read the answers file: " + std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > kMaxAnswersBytes) {
            error = text::path_excerpt(path) + ": the answers file is larger than " +
                    std::to_string(kMaxAnswersBytes) + " bytes";
            ok = false;
        } else {
            text.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    if (!ok) {
        text.clear();
    }
    return ok;
}

std::string box_line(INT16 id) {
    switch (id) {
        case IDOK:
            return "box ok";
        case IDCANCEL:
            return "box cancel";
        case IDABORT:
            return "box abort";
        case IDRETRY:
            return "box retry";
        case IDIGNORE:
            return "box ignore";
        case IDYES:
            return "box yes";
        case IDNO:
            return "box no";
        default:
            return "# box answered " + std::to_string(id);
    }
}

std::string box_line(const BoxRequest& box, INT16 id) {
    std::string line = box_line(id);
    const bool of_dialog = box.owner_class && std::string_view(box.owner_class) == "#32770";
    // The first line of the text, without what ends it: a prefix of the text still.
    size_t end = 0;
    while (end < box.text.size() && static_cast<unsigned char>(box.text[end]) >= 0x20) {
        ++end;
    }
    while (end > 0 && box.text[end - 1] == ' ') {
        --end;
    }
    if (!of_dialog || end == 0 || line[0] == '#') {
        return line;
    }
    return "? " + line + " ~ " + text::cp1252_to_utf8(box.text.substr(0, end));
}

std::string dialog_ok_line(std::string_view cp1252_text) {
    if (cp1252_text.empty()) {
        return "dialog ok \"\"";
    }
    // A line break would end the action early and turn the rest of the text into a line
    // of its own; an edit field of one line cannot hold one anyway.
    std::string flat(cp1252_text);
    for (char& c : flat) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return "dialog ok " + text::cp1252_to_utf8(flat);
}

std::string copy_cancel_line(uint32_t files) {
    return "copy cancel after " + std::to_string(files);
}

RecordFile::~RecordFile() {
    close();
}

bool RecordFile::open(const std::string& path, std::string& error) {
    close();
    path_ = path;
    failed_ = false;
    if (path.empty()) {
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error =
            std::string(kRecordFileError) + text::path_excerpt(path) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RecordFile::write(const std::string& line) {
    if (!file_) {
        return;
    }
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF ||
        std::fflush(file_) != 0) {
        failed_ = true;
    }
}

void RecordFile::close() {
    if (file_) {
        if (std::fclose(file_) != 0) {
            failed_ = true;
        }
        file_ = nullptr;
    }
}

void RecordFile::report_failure() const {
    if (failed_) {
        std::fprintf(stderr, "clipsetup: the record file %s is incomplete: a write failed\n",
                     text::path_excerpt(path_).c_str());
    }
}

}  // namespace platform::ui::dialog

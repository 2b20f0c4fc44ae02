/*
 * Turns the user's answers into lines of an answers file and writes them out one by one. The line
 * functions only build text, and RecordFile holds the open file. A failed write does not stop the
 * run: it is remembered until report_failure, which should come after close, because closing can
 * fail too.
 */
#include "platform/ui/tty/record.h"

#include <cerrno>
#include <cstring>

#include "platform/host/text.h"

namespace platform::ui::tty {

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
            // The leading '#' also tells the overload below to return this line unchanged, never
            // in the optional form.
            return "# box answered " + std::to_string(id);
    }
}

std::string box_line(const BoxRequest& box, INT16 id) {
    std::string line = box_line(id);
    const bool of_dialog = box.owner_class && std::string_view(box.owner_class) == "#32770";
    // The first line of the text, without what ends it: a prefix of the text still.
    size_t end = 0;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and end the line
    // early. "Folder exists. \r\nReplace it?" gives "Folder exists.", the blank being dropped
    // below.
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
    // Written as a pair of quotes, so that the line still shows a text was given.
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
        error = "cannot create the record file " + text::path_excerpt(path) + ": " +
                std::strerror(errno);
        return false;
    }
    return true;
}

void RecordFile::write(const std::string& line) {
    if (!file_) {
        return;
    }
    // Later lines are still tried after a failure, so the file may lack a line in its middle.
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF ||
        std::fflush(file_) != 0) {
        failed_ = true;
    }
}

void RecordFile::close() {
    if (file_) {
        // Buffered data may be written only now, so the result counts as a write. The null pointer
        // set below makes a second close, such as the destructor's, do nothing.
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

}  // namespace platform::ui::tty

/*
 * Reads an INF text into flat tables of names, files and sections, stopping at the first error.
 * Parser::run() takes the text line by line: each raw line is checked, stripped of its comment and
 * trimmed, then handed to add_section() or add_file(). A file belongs to the section last opened,
 * so each section's files lie side by side in out_.files and a start and a count describe them.
 * Names are looked up through upper_ascii() keys, which make the match ignore the case of A to Z.
 */
#include "toolkit/inf.h"

#include <unordered_set>

#include "platform/dos/host_paths.h"

namespace toolkit::inf {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool parse_size(std::string_view s, uint64_t& out) {
    // Ten digits are enough for 4,294,967,295 and cannot overflow the 64-bit sum, so the range can
    // be tested once after the loop.
    if (s.empty() || s.size() > 10) {
        return false;
    }
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // A DOS file holds at most 4 GB less a byte.
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    out = v;
    return true;
}

// Takes exactly eight digits, in either case, the highest first: each shifts the value by four
// bits, so "0000001F" gives 31. On failure out is left untouched.
bool parse_crc(std::string_view s, uint32_t& out) {
    if (s.size() != 8) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return false;
        }
        v = (v << 4) | d;
    }
    out = v;
    return true;
}

}  // namespace

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// The result points into sections, so it holds only as long as that vector is neither changed nor
// replaced.
const Section* Inf::find(std::string_view section) const {
    auto it = by_name.find(upper_ascii(section));
    return it == by_name.end() ? nullptr : &sections[it->second];
}

namespace {

// One pass over an INF text, a line at a time, into an Inf. Every step returns false on an
// error of form, having set error to "LINE: what is wrong".
class Parser {
  public:
    Parser(Inf& out, std::string& error) : out_(out), error_(error) {}

    bool run(std::string_view text) {
        // The tables are emptied so that an Inf can be used again; out_.file is not touched and
        // stays the caller's to set.
        out_.names.clear();
        out_.files.clear();
        out_.sections.clear();
        out_.by_name.clear();
        while (!text.empty()) {
            // Counted before anything can fail, and for blank and comment lines too, so that
            // messages and stored line numbers match the text.
            ++line_no_;
            std::string_view line = next_line(text);
            // Checked before the comment is cut off, so an overlong comment or a NUL inside one is
            // refused as well.
            if (!check_line(line)) {
                return false;
            }
            line = trim(strip_comment(line));
            if (!line.empty() && !parse_line(line)) {
                return false;
            }
        }
        return true;
    }

  private:
    bool fail(const std::string& what) {
        error_ = std::to_string(line_no_) + ": " + what;
        return false;
    }

    // Takes the first line off text, its LF or CR LF end dropped.
    static std::string_view next_line(std::string_view& text) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack an LF; find() then gives npos, and the rest of the text is taken
        // whole.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        return line;
    }

    static std::string_view strip_comment(std::string_view line) {
        // The first semicolon starts the comment wherever it stands; there is no quoting that
        // would keep one in a name.
        size_t comment = line.find(';');
        return comment == std::string_view::npos ? line : line.substr(0, comment);
    }

    bool check_line(std::string_view line) {
        if (line.size() > kMaxLine) {
            return fail("the line is longer than " + std::to_string(kMaxLine) + " characters");
        }
        if (line.find('\0') != std::string_view::npos) {
            return fail("the line holds a NUL byte");
        }
        return true;
    }

    // A trimmed line that is not blank: a section's head or one of its files.
    bool parse_line(std::string_view line) {
        // front() and the back() in add_section() rely on run() passing no empty line.
        if (line.front() == '[') {
            return add_section(line);
        }
        if (out_.sections.empty()) {
            return fail(
                "a line that is neither a section, a file nor a comment comes before "
                "the first section");
        }
        return add_file(line);
    }

    bool add_section(std::string_view line) {
        if (line.back() != ']' || line.size() < 2) {
            return fail("a section line must end in ']'");
        }
        std::string_view name = trim(line.substr(1, line.size() - 2));
        if (name.empty() || name.size() > kMaxSectionName ||
            name.find_first_of("[]") != std::string_view::npos) {
            return fail("a section name must be 1 to " + std::to_string(kMaxSectionName) +
                        " characters without brackets");
        }
        std::string key = upper_ascii(name);
        if (out_.by_name.count(key)) {
            return fail("the section [" + std::string(name) + "] is there twice");
        }
        Section s;
        // copy() writes no terminator. The array starts zeroed and has one byte more than the
        // longest name allowed, so the text still ends in a NUL.
        name.copy(s.name, name.size());
        s.line = line_no_;
        s.first_file = static_cast<uint32_t>(out_.files.size());
        // The index is taken before push_back, when the size is still the number the new section
        // will get.
        out_.by_name.emplace(std::move(key), static_cast<uint32_t>(out_.sections.size()));
        out_.sections.push_back(s);
        // Duplicates are refused within a section only; the same file may appear in several.
        in_section_.clear();
        return true;
    }

    // Splits a file line at its commas into fields, each trimmed; count is how many.
    bool split_fields(std::string_view line, std::string_view (&fields)[3], size_t& count) {
        count = 0;
        for (std::string_view rest = line;;) {
            size_t comma = rest.find(',');
            // Tested before the store, so a fourth field is refused and never written past the
            // array. An empty field still counts: "A.WMF," has two, and its empty size is then
            // rejected.
            if (count == 3) {
                return fail("a file line has at most three fields: name, size and CRC-32");
            }
            fields[count++] = trim(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                return true;
            }
            rest.remove_prefix(comma + 1);
        }
    }

    bool check_name(std::string_view name) {
        if (name.empty()) {
            return fail("a file line must begin with the file's name");
        }
        // A name may be wrong for DOS and still be a name; these make the line no file line.
        for (char ch : name) {
            // The cast matters where char is signed: without it, bytes from 0x80 up would be
            // negative and pass for control characters.
            if (static_cast<unsigned char>(ch) < 0x20 || ch == '=' || ch == '[' || ch == ']') {
                return fail("a line that is neither a section, a file nor a comment");
            }
        }
        return true;
    }

    bool parse_size_and_crc(const std::string_view (&fields)[3], size_t count, FileLine& f) {
        if (count >= 2) {
            if (!parse_size(fields[1], f.size)) {
                return fail("the size must be a whole number of bytes below 4 GB");
            }
            // The flag tells a stated size of 0 from a size left out, since both leave f.size at
            // 0.
            f.has_size = true;
        }
        if (count == 3) {
            if (!parse_crc(fields[2], f.crc)) {
                return fail("the CRC-32 must be 8 hexadecimal digits");
            }
            f.has_crc = true;
        }
        return true;
    }

    bool add_file(std::string_view line) {
        std::string_view fields[3];
        size_t count = 0;
        FileLine f;
        f.line = line_no_;
        if (!split_fields(line, fields, count) || !check_name(fields[0]) ||
            !parse_size_and_crc(fields, count, f)) {
            return false;
        }
        // A name that is no bare 8.3 name is kept as written: it fails only the section
        // that lists it, when that section is added.
        std::string canon;
        bool hidden = false;
        f.name_ok = platform::dos::dos_name_of(fields[0], canon, hidden) && !hidden;
        std::string_view stored = f.name_ok ? std::string_view(canon) : fields[0];
        // Compared in stored form and upper case, so "bus01a.wmf" after "BUS01A.WMF" counts as a
        // repeat.
        if (!in_section_.insert(upper_ascii(stored)).second) {
            return fail("the file " + std::string(fields[0]) + " is listed twice in [" +
                        out_.sections.back().name + "]");
        }
        // The offset is the pool's length before the append. Nothing is added to names or files
        // until every check has passed, so a refused line leaves no record.
        f.name_offset = static_cast<uint32_t>(out_.names.size());
        f.name_length = static_cast<uint16_t>(stored.size());
        out_.names.append(stored);
        out_.files.push_back(f);
        ++out_.sections.back().file_count;
        return true;
    }

    Inf& out_;
    std::string& error_;
    // Names of the current section's files, to refuse one listed twice.
    std::unordered_set<std::string> in_section_;
    uint32_t line_no_ = 0;
};

}  // namespace

// On false, out keeps whatever was read before the bad line, so the caller must not use it as a
// complete list.
bool parse(std::string_view text, Inf& out, std::string& error) {
    return Parser(out, error).run(text);
}

}  // namespace toolkit::inf

// The transcript: every event of the run as one JSON object a line, appended to the file
// named by CLIPSETUP_TRANSCRIPT (or to a sink a test installs). Texts given to str() are
// in the program's code page and are written as UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::transcript {

class Event {
  public:
    explicit Event(std::string_view ev);
    Event& str(std::string_view key, std::string_view cp1252_text);
    Event& str_or_null(std::string_view key, const char* cp1252_text);
    Event& num(std::string_view key, int64_t value);
    Event& null(std::string_view key);
    // A JSON value written as given (a list or an object built by the caller).
    Event& raw(std::string_view key, std::string_view json);
    const std::string& line() const { return json_; }
    std::string finished() const { return json_ + "}"; }

  private:
    void key(std::string_view k);
    std::string json_;
};

// JSON string literal of a text in the program's code page.
std::string quote(std::string_view cp1252_text);

void emit(const Event& event);

// Where lines go: nothing by default; the launcher opens the file; tests capture.
using Sink = std::function<void(const std::string& line)>;
void set_sink(Sink sink);
// Appends to path (created when missing); a FIFO must have a reader already. A file
// whose last line has no line end gets one first.
bool open_file(const std::string& path, std::string& error);
void close();
// Whether a line could not be written to the file (kept after close, to be reported),
// and the file's path.
bool write_failed();
const std::string& file_path();
// The open transcript file's descriptor, -1 when none (for the signal handler).
int file_descriptor();

}  // namespace platform::transcript

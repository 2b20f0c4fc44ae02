#include "platform/host/transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/host/eintr.h"
#include "platform/host/text.h"

namespace platform::transcript {

namespace {

Sink g_sink;
int g_fd = -1;
std::string g_path;
bool g_failed = false;

std::string json_string_utf8(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string quote(std::string_view cp1252_text) {
    return json_string_utf8(text::cp1252_to_utf8(cp1252_text));
}

Event::Event(std::string_view ev) : json_("{\"ev\":" + json_string_utf8(ev)) {}

void Event::key(std::string_view k) {
    json_ += ',';
    json_ += json_string_utf8(k);
    json_ += ':';
}

Event& Event::str(std::string_view k, std::string_view cp1252_text) {
    key(k);
    json_ += quote(cp1252_text);
    return *this;
}

Event& Event::str_or_null(std::string_view k, const char* cp1252_text) {
    return cp1252_text ? str(k, cp1252_text) : null(k);
}

Event& Event::num(std::string_view k, int64_t value) {
    key(k);
    json_ += std::to_string(value);
    return *this;
}

Event& Event::null(std::string_view k) {
    key(k);
    json_ += "null";
    return *this;
}

Event& Event::raw(std::string_view k, std::string_view json) {
    key(k);
    json_ += json;
    return *this;
}

void emit(const Event& event) {
    std::string line = event.finished();
    if (g_sink) {
        g_sink(line);
    }
    if (g_fd >= 0) {
        // The whole line in one go with the ending signals held back: the signal handler
        // appends its exit event to the same file, and must never land inside a line.
        line += '\n';
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &old);
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            ssize_t n = retry_eintr([&] { return ::write(g_fd, p, left); });
            if (n <= 0) {
                g_failed = true;  // reported when the run ends: the file lacks events
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
}

void set_sink(Sink sink) {
    g_sink = std::move(sink);
}

bool open_file(const std::string& path, std::string& error) {
    close();
    // Without blocking: a FIFO that nothing reads would otherwise hold the run in open()
    // for good. The descriptor blocks again afterwards, so that no line is cut short.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                    0666);
    if (fd < 0) {
        error = text::path_excerpt(path) + ": cannot open the transcript for appending: " +
                (errno == ENXIO ? std::string("nothing reads from the FIFO")
                                : std::string(std::strerror(errno)));
        return false;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = text::path_excerpt(path) +
                ": cannot open the transcript for appending: " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    g_fd = fd;
    g_path = path;
    g_failed = false;
    // A file whose last line lacks its line end would join it with our first event into
    // one line that is no JSON object.
    // The descriptor is write-only (so that a FIFO still needs a reader): the same file
    // is opened again to read its last byte.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        std::string again = "/proc/self/fd/" + std::to_string(fd);
        int rfd = ::open(again.c_str(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        if (rfd >= 0) {
            if (::pread(rfd, &last, 1, st.st_size - 1) != 1) {
                last = '\n';
            }
            ::close(rfd);
        }
        if (last != '\n' && ::write(fd, "\n", 1) != 1) {
            g_failed = true;
        }
    }
    return true;
}

bool write_failed() {
    return g_failed;
}

const std::string& file_path() {
    return g_path;
}

int file_descriptor() {
    return g_fd;
}

void close() {
    if (g_fd >= 0) {
        ::close(g_fd);
        g_fd = -1;
    }
}

}  // namespace platform::transcript

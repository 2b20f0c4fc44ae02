/*
 * Builds the machine each toolkit test runs on and takes it down again. SetUp resets the system,
 * starts capturing transcript lines and calls machine(), which maps C: and D: to host folders,
 * registers the libraries and starts the frame and then the install. A test may call machine()
 * again for read-only or capped drives. The helpers write INF and source files, and events()
 * parses the captured lines.
 */
#include "tests/toolkit/toolkit_fixture.h"

#include <cstdio>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/ui/display.h"
#include "platform/ui/script/script.h"
#include "platform/win16.h"
#include "toolkit/copier.h"
#include "toolkit/libraries.h"
#include "toolkit/session.h"

namespace fs = std::filesystem;

namespace toolkit_test {

// An empty text gives 0, since the starting value of all ones is inverted at the end.
uint32_t crc32_of(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

std::string hex8(uint32_t v) {
    // Eight digits and the closing zero; 0x1a becomes "0000001a".
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

void ToolkitTest::SetUp() {
    platform::reset_system();
    lines.clear();
    platform::transcript::set_sink([this](const std::string& line) { lines.push_back(line); });
    machine({});
}

void ToolkitTest::machine(const DriveOptions& c_options, const DriveOptions& d_options) {
    // The session is ended before the drives under it are replaced, which lets a test call this
    // again after SetUp.
    toolkit::session::reset();
    platform::machine::Config config;
    platform::machine::Drive cd;
    cd.letter = 'C';
    cd.host = c;
    cd.readonly = c_options.readonly;
    cd.free_cap = c_options.free_cap;
    config.drives['C'] = cd;
    platform::machine::Drive dd;
    dd.letter = 'D';
    dd.host = d;
    dd.readonly = d_options.readonly;
    dd.free_cap = d_options.free_cap;
    config.drives['D'] = dd;
    config.current_drive = 'C';
    platform::machine::install(config);
    toolkit::register_libraries();
    toolkit::copier::set_workers(0);
    ASSERT_EQ(toolkit::session::start_frame("Ondrix Setup"), 1);
    // The install is started with this handle, and tests pass the same one to the copy routine.
    handle = toolkit::session::toolkit_handle();
    ASSERT_EQ(toolkit::session::start_install(handle, toolkit::session::frame_window()), 1);
}

void ToolkitTest::TearDown() {
    toolkit::session::reset();
    toolkit::copier::set_workers(0);
    // The sink holds a pointer to this fixture, so it must be gone before the fixture is
    // destroyed.
    platform::transcript::set_sink(nullptr);
    platform::reset_system();
}

void ToolkitTest::answers(const std::string& text) {
    std::string error;
    auto display = platform::ui::script::make_script_display_from_text("answers", text, error);
    ASSERT_TRUE(display) << error;
    platform::ui::install(std::move(display));
}

std::string ToolkitTest::inf(const std::string& text) {
    test_support::write_file(d / "MEDIA" / "TEST.INF", text);
    return "D:\\MEDIA\\TEST.INF";
}

void ToolkitTest::source(const std::string& name, const std::string& content) {
    test_support::write_file(clipart / name, content);
}

std::string ToolkitTest::line_for(const std::string& name, const std::string& content) const {
    return name + ", " + std::to_string(content.size()) + ", " + hex8(crc32_of(content));
}

std::vector<test_support::Json> ToolkitTest::events(const std::string& ev) const {
    std::vector<test_support::Json> out;
    for (const std::string& line : lines) {
        test_support::Json e = test_support::parse_json(line);
        // Matching events keep the order in which they were written.
        if (e["ev"].string == ev) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> ToolkitTest::temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (e.path().filename().string().rfind("~clipsetup", 0) == 0) {
            out.push_back(e.path().string());
        }
    }
    return out;
}

}  // namespace toolkit_test

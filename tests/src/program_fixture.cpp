/*
 * Gives each test a reset platform, the program module with its embedded resources, cleared
 * program globals and a transcript collected in lines. A test may then change the strings with
 * set_strings and script the message boxes with answers before it runs program code. Afterwards
 * events and kinds parse the collected lines afresh on each call, so clearing lines limits them to
 * what follows.
 */
#include "tests/src/program_fixture.h"

#include <cstring>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/modules.h"
#include "platform/ui/display.h"
#include "platform/ui/script/script.h"
#include "src/config/install_state.h"
#include "src/resources/embedded.h"
#include "src/shell/main_window.h"
#include "src/shell/string_loader.h"
#include "src/support/far_heap.h"

namespace test_support {

void ProgramFixture::SetUp() {
    platform::reset_system();
    FarHeapReset();  // its segments went with the platform's global memory
    lines.clear();
    platform::transcript::set_sink([this](const std::string& line) { lines.push_back(line); });
    instance = platform::modules::register_program(MAIN_ICON_NAME, "D:\\INSTALL\\SETUP.EXE",
                                                   clipsetup_res, clipsetup_res_size);
    // These globals outlive a single test in the same process, so values from the last one would
    // otherwise show through.
    std::memset(&InstallState, 0, sizeof InstallState);
    std::memset(TitleText, 0, sizeof TitleText);
    std::memset(NoStrText, 0, sizeof NoStrText);
    std::memset(LongStrText, 0, sizeof LongStrText);
    hInstApp = instance;
    hwndMain = 0;
    hClassIcon = 0;
    MsgCaption = "";
}

void ProgramFixture::TearDown() {
    // The sink holds a pointer to this fixture, so it is removed before the fixture goes away, and
    // before the reset so that nothing more is added to lines.
    platform::transcript::set_sink(nullptr);
    platform::reset_system();
}

ResBuilder ProgramFixture::real_strings() const {
    // A new builder on each call, so changes made for an earlier set_strings do not carry over.
    return ResBuilder(clipsetup_res, clipsetup_res_size);
}

void ProgramFixture::set_strings(const ResBuilder& builder) {
    // Kept in a member so that the pointer handed over stays valid after this method returns.
    image_ = builder.build();
    platform::modules::set_resources(instance, image_.data(), image_.size());
}

void ProgramFixture::answers(const std::string& text) {
    std::string error;
    auto display = platform::ui::script::make_script_display_from_text("answers", text, error);
    // A failed ASSERT leaves only this method; the calling test goes on without the new display.
    ASSERT_TRUE(display) << error;
    platform::ui::install(std::move(display));
}

std::vector<Json> ProgramFixture::events(const std::string& ev) const {
    std::vector<Json> out;
    for (const std::string& line : lines) {
        Json e = parse_json(line);
        if (ev.empty() || e["ev"].string == ev) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> ProgramFixture::kinds() const {
    std::vector<std::string> out;
    for (const Json& e : events()) {
        out.push_back(e["ev"].string);
    }
    return out;
}

}  // namespace test_support

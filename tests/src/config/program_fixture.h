// A fresh emulated PC for the program's configuration tests: drives C (current, current
// directory \WORK) and D on temporary folders, the program module with its real
// resources, and InstallState as start-up leaves it for the clip-art variant.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/modules.h"
#include "src/config/install_state.h"
#include "src/resources/embedded.h"
#include "src/shell/main_window.h"
#include "src/support/far_heap.h"
#include "tests/support/machine_dir.h"

class ProgramFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        FarHeapReset();
        root_ = tmp_.path();
        std::filesystem::create_directories(root_ / "c" / "WORK");
        std::filesystem::create_directories(root_ / "d");
        config_.home = root_;
        config_.drives['C'] = {'C', root_ / "c"};
        config_.drives['C'].cwd = "\\WORK";
        config_.drives['D'] = {'D', root_ / "d"};
        config_.current_drive = 'C';
        boot();

        std::memset(&InstallState, 0, sizeof InstallState);
        InstallState.ProductVariant = VARIANT_CLIPART;
        std::strcpy(InstallState.InfPattern, "*.inf");
        std::strcpy(InstallState.DestDir, "c:\\clipart");
        InstallState.WinVerMajor = 3;
        InstallState.WinVerMinor = 10;
        platform::transcript::set_sink(
            [this](const std::string& line) { events_.push_back(line); });
    }
    void TearDown() override { platform::transcript::set_sink(nullptr); }

    // Installs config_ (drives, registry) and registers the program as file.
    void boot(const char* file = "D:\\INSTALL\\SETUP.EXE") {
        platform::machine::install(config_);
        hInstApp = platform::modules::register_program("_QTV_STF", file, clipsetup_res,
                                                       clipsetup_res_size);
    }

    void registry(const std::string& key, const std::string& value) {
        config_.registry.push_back({key, value});
        platform::machine::install(config_);
    }

    // Writes a file below the host folder of the drives ("c/APP/MAIN.EXE").
    void touch(const std::string& relative) {
        std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    std::vector<std::string> events_of(const char* ev) const {
        std::vector<std::string> out;
        std::string tag = std::string("\"ev\":\"") + ev + "\"";
        for (const auto& line : events_) {
            if (line.find(tag) != std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    clip_test::TempDir tmp_;
    std::filesystem::path root_;
    platform::machine::Config config_;
    std::vector<std::string> events_;
};

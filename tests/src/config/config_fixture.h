// The program's configuration code on a fresh emulated PC: drives C (current, current
// directory \WORK) and D on temporary folders, a fresh far heap, and InstallState as
// start-up leaves it for the clip-art variant on Windows 3.1.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/machine.h"
#include "platform/kernel/modules.h"
#include "src/config/install_state.h"
#include "src/resources/embedded.h"
#include "src/shell/main_window.h"
#include "src/support/far_heap.h"
#include "tests/src/program_fixture.h"
#include "tests/support/machine_dir.h"

class ConfigFixture : public test_support::ProgramFixture {
  protected:
    void SetUp() override {
        test_support::ProgramFixture::SetUp();
        root_ = tmp_.path();
        std::filesystem::create_directories(root_ / "c" / "WORK");
        std::filesystem::create_directories(root_ / "d");
        config_.home = root_;
        config_.drives['C'] = {'C', root_ / "c"};
        config_.drives['C'].cwd = "\\WORK";
        config_.drives['D'] = {'D', root_ / "d"};
        config_.current_drive = 'C';
        platform::machine::install(config_);

        InstallState.ProductVariant = VARIANT_CLIPART;
        std::strcpy(InstallState.InfPattern, "*.inf");
        std::strcpy(InstallState.DestDir, "c:\\clipart");
        InstallState.WinVerMajor = 3;
        InstallState.WinVerMinor = 10;
    }

    // The program as started from another file.
    void program_file(const char* file) {
        hInstApp = platform::modules::register_program(MAIN_ICON_NAME, file, clipsetup_res,
                                                       clipsetup_res_size);
    }

    // Replaces the registration database with at most one entry.
    void registry(const char* key, const std::string& value) {
        config_.registry.clear();
        if (key != nullptr)
            config_.registry.push_back({key, value});
        platform::machine::install(config_);
    }

    // Writes a file below the drives' host folders ("c/APP/MAIN.EXE").
    void touch(const std::string& relative) {
        std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }

    test_support::TempDir tmp_;
    std::filesystem::path root_;
    platform::machine::Config config_;
};

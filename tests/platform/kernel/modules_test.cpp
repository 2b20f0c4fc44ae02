// The module table: libraries resolved by ordinal, the program's file name, and the
// transcript record of a logged export.
#include "platform/kernel/modules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/kernel/kernel.h"

namespace {

// The two exports differ only in their result, which tells a test which of them a lookup reached.
INT16 first() {
    return 1;
}
INT16 second() {
    return 2;
}

class ModulesTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::reset_system(); }
    void TearDown() override {
        // The sink goes first: a test's sink may hold a reference to a local vector that is
        // already destroyed when TearDown runs.
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }
};

using Fn = INT16 (*)();

// Looks the export up and calls it. An ordinal that does not resolve gives -1, a value neither
// first nor second returns, so a failed lookup is not mistaken for a call.
INT16 call(HINSTANCE lib, WORD ordinal) {
    FARPROC p = GetProcAddress(lib, MAKEINTRESOURCE(ordinal));
    return p ? reinterpret_cast<Fn>(p)() : -1;
}

TEST_F(ModulesTest, LibraryResolvesByOrdinalUnderAnyFormOfItsName) {
    HINSTANCE reg =
        platform::modules::register_library("MSDETSTF", {{6, reinterpret_cast<FARPROC>(&first)}});
    HINSTANCE lib = LoadLibrary("MSDETSTF");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, so a real handle must not
    // fall in that range.
    EXPECT_GE(lib, 32);
    EXPECT_EQ(lib, reg);
    // Case, the extension and a leading path are all ignored in the match, and GetModuleHandle
    // follows the same rule as LoadLibrary.
    for (const char* name : {"msdetstf", "MSDETSTF.DLL", "C:\\WINDOWS\\SYSTEM\\msdetstf.dll"}) {
        EXPECT_EQ(LoadLibrary(name), lib) << name;
        EXPECT_EQ(GetModuleHandle(name), lib) << name;
    }
    EXPECT_EQ(call(lib, 6), 1);
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(7)), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "DirExists"), nullptr);  // no exports by name
    EXPECT_EQ(GetProcAddress(0x7777, MAKEINTRESOURCE(6)), nullptr);
    FreeLibrary(lib);
    EXPECT_EQ(call(lib, 6), 1);  // the library stays part of the system
}

TEST_F(ModulesTest, SecondRegistrationReplacesTheExports) {
    HINSTANCE a = platform::modules::register_library(
        "MSINSSTF",
        {{8, reinterpret_cast<FARPROC>(&first)}, {9, reinterpret_cast<FARPROC>(&first)}});
    // The name is matched without regard to case, so this is the same module under the same
    // handle. Its table is replaced as a whole, not merged: ordinal 8 now gives 2 and ordinal 9 is
    // gone.
    HINSTANCE b =
        platform::modules::register_library("msinsstf", {{8, reinterpret_cast<FARPROC>(&second)}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(call(b, 8), 2);
    EXPECT_EQ(GetProcAddress(b, MAKEINTRESOURCE(9)), nullptr);
}

TEST_F(ModulesTest, UnknownOrRemovedLibraryIsNotFound) {
    // 2 is the file-not-found code of 16-bit Windows. A null name gives the same result.
    EXPECT_EQ(LoadLibrary("MSCOMSTF"), 2);
    EXPECT_EQ(LoadLibrary(nullptr), 2);
    HINSTANCE lib =
        platform::modules::register_library("MSCOMSTF", {{133, reinterpret_cast<FARPROC>(&first)}});
    // Registered before the removal below, to show that taking one library out leaves its
    // neighbour's handle and exports working.
    platform::modules::register_library("MSSHLSTF", {{6, reinterpret_cast<FARPROC>(&second)}});
    platform::modules::remove_library("MSCOMSTF");
    EXPECT_EQ(LoadLibrary("MSCOMSTF"), 2);
    EXPECT_EQ(GetModuleHandle("MSCOMSTF"), 0);
    // The handle kept from before the removal no longer resolves anything.
    EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(133)), nullptr);
    EXPECT_EQ(call(LoadLibrary("MSSHLSTF"), 6), 2);
    platform::reset_system();
    EXPECT_EQ(LoadLibrary("MSSHLSTF"), 2);
}

TEST_F(ModulesTest, ModuleFileNameIsCutToTheBuffer) {
    HINSTANCE prog =
        platform::modules::register_program("SETUP", "D:\\INSTALL\\SETUP.EXE", nullptr, 0);
    EXPECT_EQ(GetModuleHandle(nullptr), prog);
    EXPECT_EQ(GetModuleHandle("SETUP"), prog);
    struct Case {
        INT16 size;
        const char* text;
    };
    // The path has 20 characters and needs 21 bytes with its terminator. Size 21 therefore holds
    // it whole, 20 cuts it to 19 characters, and 1 leaves room for the terminator alone.
    const Case cases[] = {{64, "D:\\INSTALL\\SETUP.EXE"},
                          {21, "D:\\INSTALL\\SETUP.EXE"},
                          {20, "D:\\INSTALL\\SETUP.EX"},
                          {4, "D:\\"},
                          {1, ""}};
    for (const auto& c : cases) {
        char buf[64];
        // Filled with a non-zero byte so that a missing terminator would show as trailing x
        // characters.
        std::memset(buf, 'x', sizeof buf);
        INT16 n = GetModuleFileName(prog, buf, c.size);
        EXPECT_STREQ(buf, c.text) << "size " << c.size;
        EXPECT_EQ(n, static_cast<INT16>(std::strlen(c.text))) << "size " << c.size;
    }
    char buf[8] = "keep";
    // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
    EXPECT_EQ(GetModuleFileName(prog, buf, 0), 0);
    EXPECT_STREQ(buf, "keep");
    HINSTANCE lib = platform::modules::register_library("MSDETSTF", {});
    // A registered library has no file name: the result is 0, but as there is room the buffer
    // becomes the empty string.
    EXPECT_EQ(GetModuleFileName(lib, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// Covers a text, a number and a plain pointer as arguments. The result is 7 only when the path is
// not null and the flag is not zero, so the two calls in the test record different results.
INT16 exists(LPCSTR path, INT16 flag, void* area) {
    (void)area;
    return path && flag ? 7 : 0;
}
// Writes into its argument, as a routine that fills a caller's buffer does.
void fill(LPSTR out) {
    std::strcpy(out, "after");
}

TEST_F(ModulesTest, LoggedExportRecordsItsCall) {
    std::vector<std::string> lines;
    platform::transcript::set_sink([&](const std::string& line) { lines.push_back(line); });
    // Each logged entry pairs an ordinal with a wrapper round the function. The library name and
    // ordinal given here are what the record shows.
    HINSTANCE lib = platform::modules::register_library(
        "MSDETSTF", {platform::modules::logged<&exists>("MSDETSTF", 6),
                     platform::modules::logged<&fill>("MSDETSTF", 9)});
    auto fn =
        reinterpret_cast<INT16 (*)(LPCSTR, INT16, void*)>(GetProcAddress(lib, MAKEINTRESOURCE(6)));
    ASSERT_NE(fn, nullptr);
    int area = 0;
    // The byte 0xC9 is É in Windows-1252 and must appear as UTF-8 in the record. The pointer to
    // area is valid, yet it is recorded as null, as a generic pointer has no text to show.
    EXPECT_EQ(fn("C:\\CLIPART\\\xC9T\xC9", 1, &area), 7);
    EXPECT_EQ(fn(nullptr, -3, nullptr), 0);
    char buf[16] = "before";
    // The record must hold "before" although the buffer reads "after" on return, so the arguments
    // have to be taken down before the function runs. A void function records a null result.
    reinterpret_cast<void (*)(LPSTR)>(GetProcAddress(lib, MAKEINTRESOURCE(9)))(buf);
    EXPECT_STREQ(buf, "after");
    const std::vector<std::string> expected = {
        R"({"ev":"call","lib":"MSDETSTF","ord":6,"args":["C:\\CLIPART\\ÉTÉ",1,null],"result":7})",
        R"({"ev":"call","lib":"MSDETSTF","ord":6,"args":[null,-3,null],"result":0})",
        R"({"ev":"call","lib":"MSDETSTF","ord":9,"args":["before"],"result":null})",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace

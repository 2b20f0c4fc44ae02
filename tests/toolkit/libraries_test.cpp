/*
 * Looks up seven routines in three toolkit libraries by number and uses them for one small
 * install: read the INF, make the folder, queue the files, ask the cost, copy. The fixture
 * supplies the running session, its handle and the captured transcript. The test then checks the
 * copied file, and that the transcript holds the same seven calls in the same order with their
 * arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win16.h"
#include "tests/toolkit/toolkit_fixture.h"

namespace toolkit_test {
namespace {

using LibrariesTest = ToolkitTest;

typedef INT16 (*TextIntInt)(LPCSTR, INT16, INT16);
typedef INT16 (*Text3)(LPCSTR, LPCSTR, LPCSTR);
typedef INT16 (*TextInt)(LPCSTR, INT16);
typedef INT16 (*Text)(LPCSTR);
typedef LONG (*Cost)(void*, void*, void*);
typedef INT16 (*Handle)(WORD);

// Gives null when the library is not loaded, so the test can assert on all seven pointers before
// it calls through one.
FARPROC proc(const char* lib, WORD ordinal) {
    HMODULE module = GetModuleHandle(lib);
    return module ? GetProcAddress(module, MAKEINTRESOURCE(ordinal)) : nullptr;
}

// The program reaches each routine by library and ordinal; every call is in the transcript.
TEST_F(LibrariesTest, EachRoutineIsExportedByItsOrdinalAndLogged) {
    source("A.WMF", "abc");
    inf("[s]\n" + line_for("A.WMF", "abc") + "\n");
    auto read_inf = reinterpret_cast<TextIntInt>(proc("MSCOMSTF", 133));
    auto add = reinterpret_cast<Text3>(proc("MSCOMSTF", 140));
    auto make_dir = reinterpret_cast<TextInt>(proc("MSINSSTF", 8));
    auto writable = reinterpret_cast<Text>(proc("MSINSSTF", 59));
    auto cost = reinterpret_cast<Cost>(proc("MSINSSTF", 49));
    auto copy = reinterpret_cast<Handle>(proc("MSINSSTF", 35));
    auto exists = reinterpret_cast<Text>(proc("MSDETSTF", 6));
    ASSERT_TRUE(read_inf && add && make_dir && writable && cost && copy && exists);
    // Drops what the fixture's start-up put in the transcript, so that the count of seven covers
    // only the calls below.
    lines.clear();
    EXPECT_EQ(read_inf("D:\\MEDIA\\TEST.INF", 1, 0), 1);
    EXPECT_EQ(make_dir("C:\\DEST", 1), 1);
    EXPECT_EQ(writable("C:\\DEST"), 1);
    EXPECT_EQ(add("s", "D:\\MEDIA\\CLIPART", "C:\\DEST"), 1);
    unsigned char areas[3][32] = {};
    // Each area is 32 bytes, which the transcript writes as 64 hex digits.
    EXPECT_EQ(cost(areas[0], areas[1], areas[2]), 0);
    EXPECT_EQ(copy(handle), 0);
    EXPECT_EQ(exists("C:\\DEST"), 1);
    EXPECT_EQ(test_support::read_file(c / "DEST" / "A.WMF"), "abc");
    auto calls = events("call");
    ASSERT_EQ(calls.size(), 7u);
    const char* expected[][2] = {{"MSCOMSTF", "133"}, {"MSINSSTF", "8"},  {"MSINSSTF", "59"},
                                 {"MSCOMSTF", "140"}, {"MSINSSTF", "49"}, {"MSINSSTF", "35"},
                                 {"MSDETSTF", "6"}};
    // The numbers are compared as text, so 133 must match "133".
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]["lib"].string, expected[i][0]);
        EXPECT_EQ(std::to_string(calls[i]["ord"].integer()), expected[i][1]);
    }
    EXPECT_EQ(calls[0]["args"][0].string, "D:\\MEDIA\\TEST.INF");
    EXPECT_EQ(calls[0]["args"][1].integer(), 1);
    // The cost areas show as the records they are when the call begins.
    const std::string zero = "{\"bytes\":\"" + std::string(64, '0') + "\"}";
    EXPECT_EQ(calls[4]["args"].dump(), "[" + zero + "," + zero + "," + zero + "]");
}

}  // namespace
}  // namespace toolkit_test

/*
 * Plain functions take the place of the toolkit's routines and share one global object, g_fake,
 * because nothing in their signatures could carry a test's state. Each call first appends its
 * record to g_fake.calls, then returns either a preset field or what a FakeResult hands out.
 * install() has to run before the program makes its first toolkit call: it resets the shared
 * object and registers the functions by library and ordinal. The test then steers and inspects the
 * fakes through the reference it gets back.
 */
#include "tests/support/fake_toolkit.h"

#include "platform/kernel/modules.h"
#include "platform/user/user.h"

namespace test_support {

namespace {

FakeToolkit g_fake;

LRESULT fake_frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// Records "LIB ORD ARG..." and hands the arguments to the routine's result.
template <typename T>
T answer(FakeResult<T>& result, const char* lib, int ordinal,
         const std::vector<std::string>& args) {
    std::string call = std::string(lib) + " " + std::to_string(ordinal);
    for (const std::string& a : args) {
        call += " " + a;
    }
    // The record goes in before the result is worked out, so an answer function that looks at
    // calls finds its own call at the end.
    g_fake.calls.push_back(call);
    return result.take(args);
}

// A std::string must not be built from a null pointer, so a null argument is spelled out and stays
// visible in the record.
std::string text(LPCSTR s) {
    return s ? s : "(null)";
}

INT16 fake_start_frame(LPCSTR) {
    g_fake.calls.push_back("MSSHLSTF 6");
    return g_fake.start_frame_result;
}
WORD fake_toolkit_handle() {
    g_fake.calls.push_back("MSSHLSTF 7");
    return g_fake.toolkit_handle;
}
void fake_end_shell() {
    g_fake.calls.push_back("MSSHLSTF 9");
}
HWND fake_frame_window() {
    g_fake.calls.push_back("MSSHLSTF 11");
    // The window is made on the first request and kept, so later calls return the same handle. A
    // test that sets frame beforehand gets its own handle back and no window is created.
    if (g_fake.frame == 0) {
        WNDCLASS wc{};
        wc.lpfnWndProc = fake_frame_proc;
        wc.lpszClassName = "FakeFrame";
        RegisterClass(&wc);
        g_fake.frame = CreateWindowEx(0, "FakeFrame", "", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, 0, 0,
                                      0, nullptr);
    }
    return g_fake.frame;
}
INT16 fake_start_install(WORD, HWND) {
    g_fake.calls.push_back("MSINSSTF 67");
    return g_fake.start_install_result;
}
void fake_end_install() {
    g_fake.calls.push_back("MSINSSTF 10");
}

INT16 fake_read_inf(LPCSTR path, INT16 a, INT16 b) {
    return answer(g_fake.read_inf, "MSCOMSTF", 133,
                  {text(path), std::to_string(a), std::to_string(b)});
}
INT16 fake_create_dir(LPCSTR dir, INT16 flag) {
    return answer(g_fake.create_dir, "MSINSSTF", 8, {text(dir), std::to_string(flag)});
}
INT16 fake_dir_writable(LPCSTR dir) {
    return answer(g_fake.dir_writable, "MSINSSTF", 59, {text(dir)});
}
INT16 fake_add_section(LPCSTR section, LPCSTR source, LPCSTR dest) {
    return answer(g_fake.add_section, "MSCOMSTF", 140, {text(section), text(source), text(dest)});
}
LONG fake_cost(void* a, void* b, void* c) {
    // Addresses change from run to run, so they are kept apart from the text record, which is just
    // "MSINSSTF 49". An answer function set for cost therefore receives an empty argument list.
    g_fake.cost_areas.push_back({a, b, c});
    return answer(g_fake.cost, "MSINSSTF", 49, {});
}
INT16 fake_copy_files(WORD toolkit) {
    return answer(g_fake.copy_files, "MSINSSTF", 35, {std::to_string(toolkit)});
}
INT16 fake_dir_exists(LPCSTR dir) {
    return answer(g_fake.dir_exists, "MSDETSTF", 6, {text(dir)});
}

}  // namespace

FakeToolkit& FakeToolkit::install() {
    using platform::modules::logged;
    // Assigning over the object keeps its address: a reference from an earlier install() stays
    // valid but now sees the defaults, with old records and queued results gone.
    g_fake = FakeToolkit{};
    // The library and ordinal given here are separate from those each fake writes in its record,
    // so a change to one needs the same change in the other.
    platform::modules::register_library(
        "MSSHLSTF",
        {logged<&fake_start_frame>("MSSHLSTF", 6), logged<&fake_toolkit_handle>("MSSHLSTF", 7),
         logged<&fake_end_shell>("MSSHLSTF", 9), logged<&fake_frame_window>("MSSHLSTF", 11)});
    platform::modules::register_library(
        "MSINSSTF",
        {logged<&fake_start_install>("MSINSSTF", 67), logged<&fake_end_install>("MSINSSTF", 10),
         logged<&fake_create_dir>("MSINSSTF", 8), logged<&fake_dir_writable>("MSINSSTF", 59),
         logged<&fake_cost>("MSINSSTF", 49), logged<&fake_copy_files>("MSINSSTF", 35)});
    platform::modules::register_library("MSCOMSTF", {logged<&fake_read_inf>("MSCOMSTF", 133),
                                                     logged<&fake_add_section>("MSCOMSTF", 140)});
    platform::modules::register_library("MSDETSTF", {logged<&fake_dir_exists>("MSDETSTF", 6)});
    return g_fake;
}

}  // namespace test_support

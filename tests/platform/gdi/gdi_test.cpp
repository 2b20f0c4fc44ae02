/*
 * Opens paint contexts on a 100 by 50 popup window and checks their background mode, their paint
 * rectangle and how many can be open at once. The fixture resets the system before and after each
 * test, which matters because one test ends with contexts still held.
 */
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/system.h"
#include "platform/user/user.h"

namespace {

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProc(hwnd, msg, wp, lp);
}

class GdiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        WNDCLASS wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = "C";
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, "C", "", WS_POPUP, 0, 0, 100, 50, 0, 0, 0, nullptr);
    }
    void TearDown() override { platform::reset_system(); }
    HWND hwnd = 0;
};

TEST_F(GdiTest, PaintKeepsTheBackgroundModeOfItsContext) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    ASSERT_NE(hdc, 0);
    EXPECT_EQ(ps.hdc, hdc);
    EXPECT_EQ(ps.rcPaint.right, 100);
    EXPECT_EQ(ps.rcPaint.bottom, 50);
    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
    // A refused mode returns 0 and changes nothing: the next call still reports TRANSPARENT as the
    // previous mode.
    EXPECT_EQ(SetBkMode(hdc, 7), 0) << "no such mode";
    EXPECT_EQ(SetBkMode(hdc, OPAQUE), TRANSPARENT);
    EndPaint(hwnd, &ps);
    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), 0) << "the context is gone";
    EXPECT_EQ(BeginPaint(0x7777, &ps), 0);
    EXPECT_EQ(ps.hdc, 0);
    EXPECT_EQ(BeginPaint(hwnd, nullptr), 0);
}

TEST_F(GdiTest, ContextsRunOutWithoutEndPaint) {
    std::vector<PAINTSTRUCT> held(5);
    for (PAINTSTRUCT& ps : held) {
        EXPECT_NE(BeginPaint(hwnd, &ps), 0);
    }
    PAINTSTRUCT more;
    // Five contexts are out, so the sixth is refused; a single EndPaint makes room for one again.
    EXPECT_EQ(BeginPaint(hwnd, &more), 0);
    EXPECT_EQ(more.rcPaint.right, 0) << "a failed BeginPaint leaves its record empty";
    EndPaint(hwnd, &held[0]);
    EXPECT_NE(BeginPaint(hwnd, &more), 0);
}

}  // namespace

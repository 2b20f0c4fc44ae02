// A modeless dialog with a gauge, built of USER's controls as the toolkit's copy builds
// its own, for the tests of USER and of the back ends that draw and press it.
#pragma once

#include <string>

#include "platform/win16/types.h"

namespace user_test {

class GaugeDialog {
  public:
    // Built, begun (shown, with the input) and given the figures of nothing done yet;
    // budget is what the display answered modeless_begin.
    explicit GaugeDialog(const std::string& caption = "Clipart Installation");
    ~GaugeDialog();  // destroyed; ended with IDOK first when end() was not called
    GaugeDialog(const GaugeDialog&) = delete;
    GaugeDialog& operator=(const GaugeDialog&) = delete;

    // The texts and share as the copy sets them, then the display asked for input; false
    // when the user pressed Cancel meanwhile.
    bool update(const std::string& text, const std::string& counts, const std::string& pace,
                int percent, long steps);
    void end(INT16 result);

    HWND hwnd = 0;
    long budget = -1;
    int presses = 0;  // every Cancel pressed so far

  private:
    bool ended_ = false;
};

}  // namespace user_test

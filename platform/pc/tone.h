// The PC speaker as the host hears it: a display back end that can make a sound (a
// terminal bell, say) listens for the tones the program switches on and off.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::pc {

struct Tone {
    bool on = false;       // false: the speaker went quiet
    uint32_t hz = 0;       // the timer's 1,193,182 Hz over the divisor, rounded
    uint32_t divisor = 0;  // 1..65536 (a programmed 0 counts as 65536)
};

using ToneListener = std::function<void(const Tone&)>;

// One listener at a time; an empty one removes it. It stays across resets of the ports,
// since it belongs to the display, not to the emulated PC.
void set_tone_listener(ToneListener listener);

}  // namespace platform::pc

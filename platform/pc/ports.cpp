#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/pc/int2f.h"
#include "platform/pc/pc.h"
#include "platform/pc/tone.h"

namespace platform::pc {

namespace {

constexpr WORD kCounter2 = 0x42;
constexpr WORD kTimerControl = 0x43;
constexpr WORD kSpeaker = 0x61;
constexpr BYTE kGateAndData = 0x03;
constexpr uint32_t kTimerHz = 1193182;

// Counter 2's access modes, bits 5 and 4 of a control byte.
enum Access : BYTE { kLatch = 0, kLowOnly = 1, kHighOnly = 2, kLowThenHigh = 3 };

struct Ports {
    // Until a control word gives counter 2 a mode, it takes no count.
    bool mode_set = false;
    bool square_wave = false;  // modes 3 and 7: the only ones that sound as a tone
    BYTE access = kLowThenHigh;
    bool high_next = false;  // the low/high flip-flop of writes
    bool read_high_next = false;
    BYTE low = 0;
    uint16_t divisor = 0;
    bool programmed = false;
    uint16_t latch = 0;
    BYTE speaker = 0;
};

Ports g_ports;
ToneListener g_listener;

bool sounding() {
    return (g_ports.speaker & kGateAndData) == kGateAndData;
}

void tone_on() {
    uint32_t d = g_ports.divisor ? g_ports.divisor : 65536;
    uint32_t hz = (kTimerHz + d / 2) / d;
    transcript::emit(transcript::Event("tone").num("hz", hz).num("divisor", d));
    if (g_listener) {
        g_listener(Tone{true, hz, d});
    }
}

void tone_off() {
    if (g_listener) {
        g_listener(Tone{});
    }
}

void set_divisor(uint16_t d) {
    g_ports.divisor = d;
    g_ports.latch = d;
    g_ports.programmed = true;
    if (sounding() && g_ports.square_wave) {
        tone_on();  // a new pitch while the speaker is on
    }
}

}  // namespace

void reset() {
    g_ports = Ports{};
    reset_multiplex();
}

void set_tone_listener(ToneListener listener) {
    g_listener = std::move(listener);
}

}  // namespace platform::pc

using namespace platform::pc;

BYTE inp(WORD port) {
    switch (port) {
        case kCounter2: {
            // Without a counting timer behind it, the counter reads as its reload value.
            uint16_t v = g_ports.latch;
            bool high = g_ports.access == kHighOnly ||
                        (g_ports.access == kLowThenHigh && g_ports.read_high_next);
            if (g_ports.access == kLowThenHigh) {
                g_ports.read_high_next = !g_ports.read_high_next;
            }
            return high ? HIBYTE(v) : LOBYTE(v);
        }
        case kSpeaker:
            return g_ports.speaker;
        default:
            return 0xFF;  // the control port is write-only; nothing else is wired
    }
}

void outp(WORD port, BYTE value) {
    switch (port) {
        case kTimerControl: {
            if ((value >> 6) != 2) {
                return;  // counters 0 and 1 belong to the system
            }
            BYTE access = (value >> 4) & 3;
            if (access == kLatch) {
                g_ports.latch = g_ports.divisor;
                g_ports.read_high_next = false;
                return;
            }
            // A new mode stops the counter until its count is loaded.
            g_ports.mode_set = true;
            g_ports.square_wave = ((value >> 1) & 3) == 3;
            g_ports.access = access;
            g_ports.high_next = false;
            g_ports.read_high_next = false;
            g_ports.programmed = false;
            return;
        }
        case kCounter2:
            if (!g_ports.mode_set) {
                return;
            }
            if (g_ports.access == kLowOnly) {
                set_divisor(value);
            } else if (g_ports.access == kHighOnly) {
                set_divisor(static_cast<uint16_t>(value << 8));
            } else if (!g_ports.high_next) {
                g_ports.low = value;
                g_ports.high_next = true;
            } else {
                g_ports.high_next = false;
                set_divisor(static_cast<uint16_t>(g_ports.low | (value << 8)));
            }
            return;
        case kSpeaker: {
            bool was = sounding();
            g_ports.speaker = value;
            if (!was && sounding() && g_ports.programmed && g_ports.square_wave) {
                tone_on();
            } else if (was && !sounding()) {
                tone_off();
            }
            return;
        }
        default:
            return;
    }
}

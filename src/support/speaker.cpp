#include "src/support/speaker.h"

#include "platform/win16.h"

// The wait counts empty loop passes, as on the PC, so the tone lasts longer on
// a slower processor; nothing else ticks here. Returns the passes counted.
DWORD SpeakerWait(WORD duration) {
    volatile DWORD countdown;
    DWORD passes = 0;

    while (duration >= 500) {
        countdown = 65536;
        while (countdown != 0) {
            countdown = countdown - 1;
            passes++;
        }
        duration = (WORD)(duration - 500);
    }
    countdown = (DWORD)duration * 255;
    while (countdown != 0) {
        countdown = countdown - 1;
        passes++;
    }
    return passes;
}

void SpeakerTone(WORD frequency, WORD duration) {
    DWORD divisor;
    BYTE gate;

    // Below 19 Hz the divisor does not fit counter 2's 16 bits (and 0 would divide by 0).
    if (frequency < 19)
        return;
    outp(0x43, 0xB6);  // counter 2, low byte then high byte, square wave, binary
    divisor = 1190000ul / frequency;
    outp(0x42, LOBYTE(divisor));
    outp(0x42, HIBYTE(divisor));
    gate = inp(0x61);
    outp(0x61, (BYTE)(gate | 0x03));
    SpeakerWait(duration);
    outp(0x61, (BYTE)(gate & ~0x03));
}

// The PC speaker as the program sounds it: timer counter 2 set to the pitch, the speaker
// gated on for a busy wait, and off again (the heap's refusal to free a bad block beeps).
#pragma once

#include "platform/win16/types.h"

void SpeakerTone(WORD frequency, WORD duration);
// The busy wait of a tone; returns the number of empty loop passes it ran.
DWORD SpeakerWait(WORD duration);

// Inside the metafile player: playing a loaded metafile's records into a device.
#pragma once

#include "platform/gdi/metafile.h"
#include "platform/gdi/metafile_device.h"

namespace platform::gdi::metafile {

// Where the picture goes: the frame's rectangle (in the units a play starts in) is mapped
// onto device coordinates by x * sx + dx, y * sy + dy. `pixel` is how many device units
// make one output pixel, which the thinnest pen and the hatches are measured in.
struct Placement {
    double sx = 1, sy = 1, dx = 0, dy = 0;
    double pixel = 1;
};

// The placement that maps the frame's rectangle onto target (in device units).
Placement place(const Metafile& mf, double left, double top, double right, double bottom,
                double pixel);

void play_into(const Metafile& mf, Device& device, const Placement& where, PlayStats* stats);

}  // namespace platform::gdi::metafile

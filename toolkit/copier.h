// The copy of the install library (MSINSSTF 35): every distinct destination file of the
// copy list written under a temporary name, verified, dated and renamed into place. The
// work runs on worker threads; the calling thread keeps the progress, the cancel and the
// message boxes.
#pragma once

#include <cstdint>

#include "platform/win16/types.h"

namespace toolkit::copier {

// Results besides 0 (done) and 48 (cancelled).
inline constexpr INT16 kDone = 0;
inline constexpr INT16 kCancelled = 48;
inline constexpr INT16 kReadFailed = 50;    // a source could not be read, the user not asked
inline constexpr INT16 kWriteFailed = 51;   // a destination could not be written or flushed
inline constexpr INT16 kCheckFailed = 52;   // a copy's size or CRC-32 differs from the INF
inline constexpr INT16 kOtherFailure = 53;  // wrong handle, install library not started, ...

INT16 copy_files(WORD toolkit);  // MSINSSTF 35

// How many worker threads a copy uses; 0 (the default) picks from the core count.
void set_workers(unsigned count);
// Whether a copy flushes what it wrote before it reports success (the default). Only a
// benchmark that compares with a copy that does not flush turns it off.
void set_flush(bool flush);

}  // namespace toolkit::copier

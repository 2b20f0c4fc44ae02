#include "platform/pc/int2f.h"

#include <array>

#include "platform/host/machine.h"
#include "platform/host/transcript.h"

namespace platform::pc {

namespace {

using machine::Caching;

constexpr WORD kSmartDrive = 0x4A10;
constexpr WORD kInstallCheck = 0x0000;
constexpr WORD kDriveStatus = 0x0003;
constexpr BYTE kGetStatus = 0x00;
constexpr BYTE kReadCacheOn = 0x01;
constexpr WORD kSignature = 0xBABE;
constexpr WORD kVersion = 0x0500;
constexpr BYTE kReadCacheOff = 0x80;
constexpr BYTE kNoStatus = 0xFF;
constexpr size_t kDrives = 26;

struct SmartDrive {
    bool loaded = true;
    std::array<Caching, kDrives> caching{};  // value-initialised: every drive on
};

SmartDrive g_smartdrv;

BYTE status_of(WORD drive) {
    if (drive >= kDrives) {
        return kNoStatus;
    }
    switch (g_smartdrv.caching[drive]) {
        case Caching::on:
            return 0x00;
        case Caching::off:
        case Caching::stuck:
            return kReadCacheOff;
        case Caching::ff:
            return kNoStatus;
    }
    return kNoStatus;
}

// What SMARTDrive does with the registers; false when the call is not one of its own.
bool answer(REGS16& r) {
    if (r.ax != kSmartDrive || !g_smartdrv.loaded) {
        return false;
    }
    if (r.bx == kInstallCheck) {
        r.ax = kSignature;
        r.bp = kVersion;
        return true;
    }
    BYTE dl = LOBYTE(r.dx);
    if (r.bx != kDriveStatus || (dl != kGetStatus && dl != kReadCacheOn)) {
        return false;
    }
    if (dl == kReadCacheOn && r.bp < kDrives && g_smartdrv.caching[r.bp] == Caching::off) {
        // A stuck drive stays off and an FFh drive keeps its odd status.
        g_smartdrv.caching[r.bp] = Caching::on;
    }
    r.dx = static_cast<WORD>((r.dx & 0xFF00) | status_of(r.bp));
    r.ax = kSignature;
    return true;
}

}  // namespace

machine::Caching smartdrv_caching(BYTE drive) {
    return drive < kDrives ? g_smartdrv.caching[drive] : Caching::ff;
}

void reset_multiplex() {
    const machine::Config& m = machine::current();
    g_smartdrv = SmartDrive{};
    g_smartdrv.loaded = m.smartdrv_loaded;
    for (const auto& [letter, mode] : m.caching) {
        if (letter >= 'A' && letter <= 'Z') {
            g_smartdrv.caching[static_cast<size_t>(letter - 'A')] = mode;
        }
    }
}

}  // namespace platform::pc

void Int2F(REGS16* r) {
    if (!r) {
        return;
    }
    REGS16 in = *r;
    platform::pc::answer(*r);
    platform::transcript::emit(platform::transcript::Event("int2f")
                                   .num("ax", in.ax)
                                   .num("bx", in.bx)
                                   .num("dl", LOBYTE(in.dx))
                                   .num("bp", in.bp)
                                   .num("ax_out", r->ax)
                                   .num("dl_out", LOBYTE(r->dx)));
}

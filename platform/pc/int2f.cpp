/*
 * Answers the multiplex interrupt from one global SMARTDrive state. reset_multiplex fills that
 * state from the current machine configuration, so the configuration must be set before it runs.
 * Int2F passes the caller's registers to answer, which may switch a drive's caching on, and then
 * records the call; smartdrv_caching reads the same state back for other code.
 */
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
constexpr BYTE kTurnOn = 0x01;
constexpr WORD kSignature = 0xBABE;
constexpr WORD kVersion = 0x0500;
constexpr BYTE kReadCacheOn = 0x00;  // status bits
constexpr BYTE kReadCacheOff = 0x80;
constexpr BYTE kNoStatus = 0xFF;
constexpr size_t kDrives = 26;

struct SmartDrive {
    bool loaded = true;
    std::array<Caching, kDrives> caching{};  // value-initialised: every drive on
};

SmartDrive g_smartdrv;

// The state of a drive SMARTDrive knows, or null past Z:.
Caching* drive_state(WORD drive) {
    // Index 0 is A: and 25 is Z:; callers must handle the null that 26 and up give.
    return drive < kDrives ? &g_smartdrv.caching[drive] : nullptr;
}

BYTE status_of(WORD drive) {
    const Caching* c = drive_state(drive);
    if (!c) {
        return kNoStatus;
    }
    switch (*c) {
        case Caching::on:
            return kReadCacheOn;
        case Caching::off:
        case Caching::stuck:
            return kReadCacheOff;
        case Caching::ff:
            break;
    }
    return kNoStatus;
}

// What SMARTDrive does with the registers; a call that is not its own is left alone.
void answer(REGS16& r) {
    if (r.ax != kSmartDrive || !g_smartdrv.loaded) {
        return;
    }
    if (r.bx == kInstallCheck) {
        r.ax = kSignature;
        r.bp = kVersion;
        return;
    }
    // Only DL selects the subfunction; DH is ignored here and handed back as it came.
    BYTE dl = LOBYTE(r.dx);
    if (r.bx != kDriveStatus || (dl != kGetStatus && dl != kTurnOn)) {
        return;
    }
    Caching* c = drive_state(r.bp);
    // The switch comes before the status is read, so a drive that was off already reports 00h in
    // this same call.
    if (dl == kTurnOn && c && *c == Caching::off) {
        // A stuck drive stays off and an FFh drive keeps its odd status.
        *c = Caching::on;
    }
    // A drive number out of range still counts as answered: DL becomes FFh and AX the signature.
    r.dx = static_cast<WORD>((r.dx & 0xFF00) | status_of(r.bp));
    r.ax = kSignature;
}

}  // namespace

machine::Caching smartdrv_caching(BYTE drive) {
    const Caching* c = drive_state(drive);
    return c ? *c : Caching::ff;
}

void reset_multiplex() {
    const machine::Config& m = machine::current();
    // Starting from a fresh state drops what the last run turned on and gives drives the
    // configuration doesn't list their default.
    g_smartdrv = SmartDrive{};
    g_smartdrv.loaded = m.smartdrv_loaded;
    for (const auto& [letter, mode] : m.caching) {
        // A letter below 'A' wraps to a large WORD, which drive_state rejects like one past Z:.
        if (Caching* c = drive_state(static_cast<WORD>(letter - 'A'))) {
            *c = mode;
        }
    }
}

}  // namespace platform::pc

void Int2F(REGS16* r) {
    if (!r) {
        return;
    }
    // answer overwrites the registers in place, so the event needs this copy to show what was
    // asked beside what came back.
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

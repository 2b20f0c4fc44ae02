/*
 * Drives Int2F with register blocks and checks what a SMARTDrive multiplex call leaves in them,
 * what it writes to the transcript, and what it changes in the caching state. The machine
 * installed before a call decides the answer. smartdrv_caching reads the same per-drive state
 * directly, by drive number from 0 for A. That state is global, so the fixture resets the system
 * around each test.
 */
#include "platform/pc/int2f.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/machine.h"
#include "platform/host/system.h"
#include "platform/host/transcript.h"

namespace {

using platform::machine::Caching;

class Int2FTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
    }
    // The sink holds a pointer to this fixture, so it has to be gone before the fixture is
    // destroyed.
    void TearDown() override {
        platform::transcript::set_sink(nullptr);
        platform::reset_system();
    }

    // Installing replaces the whole caching state: a drive left out of the map caches, and earlier
    // turn-ons are forgotten.
    static void machine(bool loaded, std::map<char, Caching> caching) {
        platform::machine::Config c;
        c.smartdrv_loaded = loaded;
        c.caching = std::move(caching);
        platform::machine::install(c);
    }

    // Every register set apart, so that a changed one shows.
    static REGS16 regs(WORD ax, WORD bx, WORD dx, WORD bp) {
        // cx, si, di, ds, es and flags get fixed values. The in and out blocks of a case are both
        // built here, so comparing them shows that the call left those six alone.
        return REGS16{ax, bx, 0x1111, dx, 0x2222, 0x3333, bp, 0x4444, 0x5555, 0x0202};
    }

    // Builds the expected transcript line, with the numbers in decimal: the loaded installation
    // check gives ax 18960, bx 0, dl 119, bp 4660, ax_out 47806 and dl_out 119. bp is the value
    // passed in, so the 0500h returned there does not appear.
    static std::string event(WORD ax, WORD bx, BYTE dl, WORD bp, WORD ax_out, BYTE dl_out) {
        return "{\"ev\":\"int2f\",\"ax\":" + std::to_string(ax) + ",\"bx\":" + std::to_string(bx) +
               ",\"dl\":" + std::to_string(dl) + ",\"bp\":" + std::to_string(bp) +
               ",\"ax_out\":" + std::to_string(ax_out) + ",\"dl_out\":" + std::to_string(dl_out) +
               "}";
    }

    std::vector<std::string> lines;
};

TEST_F(Int2FTest, SmartDriveAnswersFromTheMachine) {
    // AX 4A10h with BX 3 takes the drive in BP, 0 for A, and the request in DL: 0 asks, 1 turns
    // caching on, 2 goes unanswered. An answered call puts BABEh in AX and the state in DL alone:
    // 00h for on, 80h for off or stuck, FFh for ff or a drive past Z. Turning on A when it is off
    // thus takes DX from 0001h to 0000h.
    struct Case {
        const char* what;
        bool loaded;
        std::map<char, Caching> caching;
        REGS16 in;
        REGS16 out;  // what the call leaves
    } cases[] = {
        {"installation check, loaded: signature and version in BP",
         true,
         {},
         regs(0x4A10, 0, 0x9977, 0x1234),
         regs(0xBABE, 0, 0x9977, 0x0500)},
        {"installation check, not loaded: nobody answers",
         false,
         {},
         regs(0x4A10, 0, 0x9977, 0x1234),
         regs(0x4A10, 0, 0x9977, 0x1234)},
        {"status of A, not named: caching",
         true,
         {},
         regs(0x4A10, 3, 0x9900, 0),
         regs(0xBABE, 3, 0x9900, 0)},
        {"status of A, off: bit 7, DH kept",
         true,
         {{'A', Caching::off}},
         regs(0x4A10, 3, 0x9900, 0),
         regs(0xBABE, 3, 0x9980, 0)},
        {"status of B, stuck",
         true,
         {{'B', Caching::stuck}},
         regs(0x4A10, 3, 0x0000, 1),
         regs(0xBABE, 3, 0x0080, 1)},
        {"status of B, ff",
         true,
         {{'B', Caching::ff}},
         regs(0x4A10, 3, 0x0000, 1),
         regs(0xBABE, 3, 0x00FF, 1)},
        {"status of A asks A, not B",
         true,
         {{'B', Caching::off}},
         regs(0x4A10, 3, 0x0000, 0),
         regs(0xBABE, 3, 0x0000, 0)},
        {"status of a drive past Z",
         true,
         {},
         regs(0x4A10, 3, 0x0000, 26),
         regs(0xBABE, 3, 0x00FF, 26)},
        {"status, not loaded",
         false,
         {{'A', Caching::off}},
         regs(0x4A10, 3, 0x0000, 0),
         regs(0x4A10, 3, 0x0000, 0)},
        {"turn on A, off: now on",
         true,
         {{'A', Caching::off}},
         regs(0x4A10, 3, 0x0001, 0),
         regs(0xBABE, 3, 0x0000, 0)},
        {"turn on B, stuck: stays off",
         true,
         {{'B', Caching::stuck}},
         regs(0x4A10, 3, 0x0001, 1),
         regs(0xBABE, 3, 0x0080, 1)},
        {"turn on B, ff: stays FFh",
         true,
         {{'B', Caching::ff}},
         regs(0x4A10, 3, 0x0001, 1),
         regs(0xBABE, 3, 0x00FF, 1)},
        {"another sub-function of 3",
         true,
         {{'A', Caching::off}},
         regs(0x4A10, 3, 0x0002, 0),
         regs(0x4A10, 3, 0x0002, 0)},
        {"another SMARTDrive function",
         true,
         {},
         regs(0x4A10, 1, 0x0000, 0),
         regs(0x4A10, 1, 0x0000, 0)},
        {"another multiplex function",
         true,
         {},
         regs(0x1600, 0, 0x0000, 0),
         regs(0x1600, 0, 0x0000, 0)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine(c.loaded, c.caching);
        // Cleared after the install, so that only the call's own event can be counted.
        lines.clear();
        // Int2F writes its answer into the block it is given; working on a copy keeps c.in intact
        // for the expected event below.
        REGS16 r = c.in;
        Int2F(&r);
        EXPECT_EQ(r.ax, c.out.ax);
        EXPECT_EQ(r.bx, c.out.bx);
        EXPECT_EQ(r.cx, c.out.cx);
        EXPECT_EQ(r.dx, c.out.dx);
        EXPECT_EQ(r.si, c.out.si);
        EXPECT_EQ(r.di, c.out.di);
        EXPECT_EQ(r.bp, c.out.bp);
        EXPECT_EQ(r.ds, c.out.ds);
        EXPECT_EQ(r.es, c.out.es);
        EXPECT_EQ(r.flags, c.out.flags);
        // Even a call that nobody answers leaves exactly one event, with ax_out and dl_out equal
        // to what went in.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  event(c.in.ax, c.in.bx, LOBYTE(c.in.dx), c.in.bp, c.out.ax, LOBYTE(c.out.dx)));
    }
}

TEST_F(Int2FTest, TurningOnLastsForTheRunAndAMachineInstallResetsIt) {
    machine(true, {{'A', Caching::off}, {'B', Caching::stuck}});
    EXPECT_EQ(platform::pc::smartdrv_caching(0), Caching::off);
    REGS16 on_b = regs(0x4A10, 3, 0x0001, 1);
    Int2F(&on_b);
    // Turning on a stuck drive changes nothing: the state is still stuck, not on or off.
    EXPECT_EQ(platform::pc::smartdrv_caching(1), Caching::stuck);
    REGS16 on_a = regs(0x4A10, 3, 0x0001, 0);
    Int2F(&on_a);
    EXPECT_EQ(platform::pc::smartdrv_caching(0), Caching::on);
    EXPECT_EQ(platform::pc::smartdrv_caching(2), Caching::on) << "C: is not named";

    REGS16 status = regs(0x4A10, 3, 0x0000, 0);
    Int2F(&status);
    EXPECT_EQ(LOBYTE(status.dx), 0x00) << "A: caches from now on";

    // B is left out of the new map and so caches, though it was stuck before. Z is drive number
    // 25, the last one.
    machine(true, {{'A', Caching::off}, {'Z', Caching::stuck}});
    EXPECT_EQ(platform::pc::smartdrv_caching(0), Caching::off) << "a new boot reads machine.ini";
    EXPECT_EQ(platform::pc::smartdrv_caching(1), Caching::on);
    EXPECT_EQ(platform::pc::smartdrv_caching(25), Caching::stuck);
    // With no machine installed after the reset, A falls back to on, while 26 is no drive letter
    // and gives ff.
    platform::reset_system();
    EXPECT_EQ(platform::pc::smartdrv_caching(0), Caching::on);
    EXPECT_EQ(platform::pc::smartdrv_caching(26), Caching::ff);
}

TEST_F(Int2FTest, ANullBlockIsNoCall) {
    // A null block leaves no event, unlike a call that merely goes unanswered.
    Int2F(nullptr);
    EXPECT_TRUE(lines.empty());
}

}  // namespace

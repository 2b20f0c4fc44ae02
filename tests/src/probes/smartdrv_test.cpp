/*
 * Checks CheckSmartDrive by its result and by the INT 2Fh calls it makes. A test sets the cache
 * state with smartdrv and the path with source, runs the probe and reads the calls back from the
 * transcript. The full sequence is installation check, drive status, turn on and status again, and
 * it ends early once the answer is known. The probe must also leave CpuRegs as it found it.
 */
#include "src/probes/smartdrv.h"

#include "platform/pc/int2f.h"
#include "tests/src/config/config_fixture.h"

namespace {

using platform::machine::Caching;

class SmartDriveTest : public ConfigFixture {
  protected:
    void smartdrv(bool loaded, std::map<char, Caching> caching) {
        // The installation check sends DL and BP as they stand, so they are zeroed here to make
        // that call read "0/0/0".
        CpuRegs = REGS16{};
        config_.smartdrv_loaded = loaded;
        config_.caching = std::move(caching);
        platform::machine::install(config_);
    }
    void source(const char* dir) { std::strcpy(InstallState.SourceDir, dir); }

    // The calls the probe made, as (BX, DL, BP) of each.
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const test_support::Json& e : events("int2f")) {
            EXPECT_EQ(e["ax"].integer(), 0x4A10);
            out.push_back(std::to_string(e["bx"].integer()) + "/" +
                          std::to_string(e["dl"].integer()) + "/" +
                          std::to_string(e["bp"].integer()));
        }
        return out;
    }
};

TEST_F(SmartDriveTest, TheSourcesFirstCharacterDecidesAndEachStepIsOneCall) {
    const std::string check = "0/0/0";
    // BX 3 is the drive call, DL 0 asks for the status and DL 1 turns caching on, and BP is the
    // drive, 0 for A and 1 for B.
    const std::string status_a = "3/0/0", on_a = "3/1/0";
    const std::string status_b = "3/0/1", on_b = "3/1/1";
    // Only a first letter A or B, in either case, starts the probe, so the relative path "bin" is
    // treated as drive B. Other sources, the empty one included, give TRUE without a call. A drive
    // not listed in caching counts as cached. With "stuck", the second status still finds caching
    // off, and the result is FALSE.
    struct Case {
        const char* source;
        bool loaded;
        std::map<char, Caching> caching;
        BOOL result;
        std::vector<std::string> calls;
    } cases[] = {
        {"C:\\SETUP", false, {}, TRUE, {}},
        {"", false, {}, TRUE, {}},
        {"\\\\SERVER\\CLIP", false, {}, TRUE, {}},
        {"\\SETUP", false, {}, TRUE, {}},
        {"a:\\", false, {}, FALSE, {check}},
        {"A:", true, {}, TRUE, {check, status_a}},
        {"a", true, {{'B', Caching::off}}, TRUE, {check, status_a}},
        {"B:", true, {{'B', Caching::off}}, TRUE, {check, status_b, on_b, status_b}},
        {"b:\\", true, {{'B', Caching::stuck}}, FALSE, {check, status_b, on_b, status_b}},
        {"A:\\DISK1", true, {{'A', Caching::stuck}}, FALSE, {check, status_a, on_a, status_a}},
        {"B:\\", true, {{'B', Caching::ff}}, TRUE, {check, status_b}},
        {"bin", true, {{'B', Caching::off}}, TRUE, {check, status_b, on_b, status_b}},
        {"bin", true, {{'B', Caching::stuck}}, FALSE, {check, status_b, on_b, status_b}},
        {"Bad", false, {}, FALSE, {check}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        smartdrv(c.loaded, c.caching);
        source(c.source);
        lines.clear();
        EXPECT_EQ(CheckSmartDrive(), c.result);
        EXPECT_EQ(calls(), c.calls);
    }
}

TEST_F(SmartDriveTest, TurnedOnCachingStaysOnAndTheNextProbeNeedsNoTurnOn) {
    smartdrv(true, {{'B', Caching::off}});
    source("B:");
    EXPECT_EQ(CheckSmartDrive(), TRUE);
    // The platform numbers drives from 0, so 1 is B. The smartdrv helper is not called again
    // before the second probe, as it would reinstall the configuration with B off.
    EXPECT_EQ(platform::pc::smartdrv_caching(1), Caching::on);
    EXPECT_EQ(platform::pc::smartdrv_caching(0), Caching::on);
    lines.clear();
    // A second run of the probe (after a cancelled dialog) finds B: cached.
    EXPECT_EQ(CheckSmartDrive(), TRUE);
    EXPECT_EQ(calls(), (std::vector<std::string>{"0/0/0", "3/0/1"}));
}

TEST_F(SmartDriveTest, EveryRegisterIsAsTheProbeFoundIt) {
    // Each register gets its own value, so a lost or swapped one shows in the comparison.
    const REGS16 before = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505,
                           0x0606, 0x0707, 0x0808, 0x0909, 0x0A0A};
    // Caching starts off so that all four calls run and each has a chance to disturb the
    // registers.
    smartdrv(true, {{'A', Caching::off}});
    source("A:\\");
    CpuRegs = before;
    EXPECT_EQ(CheckSmartDrive(), TRUE);
    EXPECT_EQ(std::memcmp(&CpuRegs, &before, sizeof before), 0);
    std::vector<test_support::Json> ev = events("int2f");
    ASSERT_EQ(ev.size(), 4u);
    // The installation check passes on whatever DL and BP hold; the drive calls set both
    // and keep DH (04h).
    EXPECT_EQ(ev[0]["dl"].integer(), 0x04);
    EXPECT_EQ(ev[0]["bp"].integer(), 0x0707);
    // The check returns with AX changed, so the comparison above holds only because the probe puts
    // the registers back.
    EXPECT_EQ(ev[0]["ax_out"].integer(), 0xBABE);
    EXPECT_EQ(ev[2]["dl"].integer(), 1);
    EXPECT_EQ(ev[3]["dl_out"].integer(), 0);
    // The status call after the check asks for drive 0, not the version the check left
    // in BP.
    EXPECT_EQ(ev[1]["bp"].integer(), 0);
}

}  // namespace

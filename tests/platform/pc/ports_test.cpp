/*
 * Plays the PC speaker through port writes and checks the tones that result. Port 0x43 sets a
 * counter's mode, port 0x42 takes the divisor of counter 2, and the low two bits of port 0x61 must
 * both be set for it to sound. A new tone or pitch becomes a transcript event, while the listener
 * is also told when a tone stops. The port state is global, so a reset comes before each test and
 * each table row.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/system.h"
#include "platform/host/transcript.h"
#include "platform/pc/pc.h"
#include "platform/pc/tone.h"

namespace {

using platform::pc::Tone;

class PortsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        platform::transcript::set_sink([this](const std::string& l) { lines.push_back(l); });
        platform::pc::set_tone_listener([this](const Tone& t) { tones.push_back(t); });
    }
    // Both callbacks capture this, so they are detached before the fixture goes away.
    void TearDown() override {
        platform::transcript::set_sink(nullptr);
        platform::pc::set_tone_listener(nullptr);
        platform::reset_system();
    }

    // 0xB6 selects counter 2, low byte then high byte, mode 3, so the divisor has to follow in
    // that order: 595 is 0x0253 and goes out as 0x53, then 0x02.
    static void program(uint16_t divisor) {
        outp(0x43, 0xB6);
        outp(0x42, LOBYTE(divisor));
        outp(0x42, HIBYTE(divisor));
    }

    std::vector<std::string> lines;
    std::vector<Tone> tones;
};

TEST_F(PortsTest, TheHeapsRejectionToneSoundsAt2005Hz) {
    outp(0x61, 0x30);
    program(595);
    EXPECT_TRUE(lines.empty()) << "a divisor alone is silent";
    BYTE v = inp(0x61);
    EXPECT_EQ(v, 0x30);
    // Setting bits 0 and 1 turns 0x30 into 0x33 and starts the tone: 1193182 / 595 is 2005.4,
    // reported as 2005 Hz.
    outp(0x61, v | 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"({"ev":"tone","hz":2005,"divisor":595})");
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_TRUE(tones[0].on);
    EXPECT_EQ(tones[0].hz, 2005u);
    EXPECT_EQ(inp(0x61), 0x33);
    outp(0x61, 0x33);
    EXPECT_EQ(lines.size(), 1u) << "still the same tone";
    // Stopping reaches the listener as a tone with on false, but adds no transcript line.
    outp(0x61, v & ~3);
    EXPECT_EQ(inp(0x61), 0x30) << "the other bits stay as written";
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_FALSE(tones[1].on);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(PortsTest, ATakesBothBitsAndAProgrammedDivisor) {
    struct Step {
        WORD port;
        BYTE value;
    };
    // Frequencies round to the nearest: 1193182 / 100 is 11931.8 and gives 11932. In the last row
    // the low byte 0xA9 alone makes no event; the pitch changes only once 0x04 completes the
    // divisor 1193.
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> events;
    } cases[] = {
        {"no divisor yet", {{0x61, 3}}, {}},
        {"gate only", {{0x43, 0xB6}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 1}}, {}},
        {"data only", {{0x43, 0xB6}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 2}}, {}},
        {"low byte only", {{0x43, 0xB6}, {0x42, 0x53}, {0x61, 3}}, {}},
        {"a new mode stops the count",
         {{0x43, 0xB6}, {0x42, 0x53}, {0x42, 0x02}, {0x43, 0xB6}, {0x61, 3}},
         {}},
        {"counter 0 is not ours",
         {{0x43, 0xB6}, {0x42, 0x53}, {0x42, 0x02}, {0x43, 0x36}, {0x61, 3}},
         {R"({"ev":"tone","hz":2005,"divisor":595})"}},
        {"counter 0 programmed in its place",
         {{0x43, 0x36}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 3}},
         {}},
        {"a count before any mode", {{0x42, 0x53}, {0x42, 0x02}, {0x61, 3}}, {}},
        {"mode 0 is no tone", {{0x43, 0xB0}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 3}}, {}},
        {"mode 2 is no tone", {{0x43, 0xB4}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 3}}, {}},
        {"mode 7 is mode 3",
         {{0x43, 0xBE}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 3}},
         {R"({"ev":"tone","hz":2005,"divisor":595})"}},
        {"divisor 0 is 65536",
         {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}, {0x61, 3}},
         {R"({"ev":"tone","hz":18,"divisor":65536})"}},
        {"low-only access",
         {{0x43, 0x96}, {0x42, 100}, {0x61, 3}},
         {R"({"ev":"tone","hz":11932,"divisor":100})"}},
        {"a new pitch while on",
         {{0x43, 0xB6}, {0x42, 0x53}, {0x42, 0x02}, {0x61, 3}, {0x42, 0xA9}, {0x42, 0x04}},
         {R"({"ev":"tone","hz":2005,"divisor":595})", R"({"ev":"tone","hz":1000,"divisor":1193})"}},
    };
    for (const Case& k : cases) {
        // Drops the divisor and speaker bits of the row before. The sink stays in place through
        // it, since the rows still expect events.
        platform::reset_system();
        lines.clear();
        for (const Step& s : k.steps) {
            outp(s.port, s.value);
        }
        EXPECT_EQ(lines, k.events) << k.what;
    }
}

TEST_F(PortsTest, TheCounterReadsBackItsDivisor) {
    program(0x1234);
    // Reads give the programmed divisor, not a running count, and alternate between low and high
    // byte.
    EXPECT_EQ(inp(0x42), 0x34);
    EXPECT_EQ(inp(0x42), 0x12);
    outp(0x43, 0x80);  // latch counter 2
    EXPECT_EQ(inp(0x42), 0x34);
    EXPECT_EQ(inp(0x42), 0x12);
    // The mode port and counter 0 read as 0xFF whatever was written to counter 2.
    EXPECT_EQ(inp(0x43), 0xFF);
    EXPECT_EQ(inp(0x40), 0xFF);
}

}  // namespace

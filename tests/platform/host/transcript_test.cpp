// Every event the transcript writes must parse, with a JSON library of its own standing,
// back to exactly what the program gave: texts in its code page, integers of any size.
#include "platform/host/transcript.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/support/json.h"

namespace {

using platform::transcript::Event;

// Windows-1252 to UTF-8 by the C library, as a reference that shares no code with the
// writer. The five positions the code page leaves undefined have no form there; the
// program passes them through as the C1 controls of the same number.
std::string reference_utf8(const std::string& cp1252) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP1252");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
            out += static_cast<char>(0xC2);
            out += c;
            continue;
        }
        char in[1] = {c};
        char buf[8];
        char* ip = in;
        char* op = buf;
        size_t il = 1, ol = sizeof buf;
        EXPECT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << int(b);
        out.append(buf, static_cast<size_t>(op - buf));
    }
    iconv_close(cd);
    return out;
}

// What the transcript shows of the event, as the launcher's sink would get it.
std::string emitted(const Event& e) {
    std::string line;
    platform::transcript::set_sink([&](const std::string& l) { line = l; });
    platform::transcript::emit(e);
    platform::transcript::set_sink(nullptr);
    return line;
}

TEST(Transcript, EveryEventParsesBackToWhatTheProgramGave) {
    // Texts drawn mostly from what breaks a writer: quotes, backslashes, control
    // characters, DEL, the code page's high half; and every byte alone.
    std::vector<std::string> texts = {"", "\"", "\\", "\\\"", "\\u0041", "/", "\x7F"};
    for (int b = 0; b < 256; ++b) {
        texts.emplace_back(1, static_cast<char>(b));
    }
    std::mt19937 rng(1252);
    const std::string hostile =
        std::string("\"\\/\b\f\n\r\t\x01\x1F\x7F\x80\x81\x9D\x9F\xA0\xFF", 18) +
        std::string(1, '\0') + "u{}[],:";
    for (int i = 0; i < 2000; ++i) {
        std::string t;
        const size_t n = rng() % 24;
        for (size_t k = 0; k < n; ++k) {
            t += rng() % 2 ? hostile[rng() % hostile.size()] : static_cast<char>(rng() % 256);
        }
        texts.push_back(t);
    }
    const int64_t numbers[] = {0,
                               -1,
                               1,
                               65535,
                               -32768,
                               std::numeric_limits<int64_t>::max(),
                               std::numeric_limits<int64_t>::min()};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        const int64_t number = numbers[i % std::size(numbers)];
        const std::string line =
            emitted(Event("msgbox")
                        .str("text", t)
                        .str_or_null("caption", i % 3 ? t.c_str() : nullptr)
                        .num("answer", number)
                        .raw("args", "[" + platform::transcript::quote(t) + ",null," +
                                         std::to_string(number) + "]"));
        const std::string want = reference_utf8(t);
        SCOPED_TRACE(line);
        ASSERT_EQ(line.find('\n'), std::string::npos) << "one line an event";
        nlohmann::json j;
        ASSERT_NO_THROW(j = nlohmann::json::parse(line));
        EXPECT_EQ(j["ev"], "msgbox");
        EXPECT_EQ(j["text"].get<std::string>(), want);
        if (i % 3) {
            // A C string ends at its first NUL, as the program's own texts do.
            EXPECT_EQ(j["caption"].get<std::string>(), reference_utf8(t.c_str()));
        } else {
            EXPECT_TRUE(j["caption"].is_null());
        }
        EXPECT_EQ(j["answer"].get<int64_t>(), number);
        EXPECT_EQ(j["args"][0].get<std::string>(), want);
        EXPECT_TRUE(j["args"][1].is_null());
        EXPECT_EQ(j["args"][2].get<int64_t>(), number);
        // The tests' own reader gives the same.
        const test_support::Json mine = test_support::parse_json(line);
        EXPECT_EQ(mine["text"].string, want);
        EXPECT_EQ(mine["args"][0].string, want);
    }
}

// The reader the tests use refuses what is not JSON, rather than guessing.
TEST(Transcript, TheTestsReaderRefusesMalformedLines) {
    const char* bad[] = {"{\"ev\":\"start\"", "{\"ev\":\"a\"} x",  "{\"ev\":'a'}",
                         "{\"ev\":\"\x01\"}", "{\"ev\":\"\xC3\"}", "{\"n\":01}",
                         "{\"ev\":\"\\x41\"}"};
    for (const char* line : bad) {
        EXPECT_THROW(test_support::parse_json(line), std::runtime_error) << line;
    }
    EXPECT_EQ(test_support::parse_json("{\"a\":[1,2.5,\"x\\\"y\",null,true]}").dump(),
              "{\"a\":[1,2.5,\"x\\\"y\",null,true]}");
}

}  // namespace

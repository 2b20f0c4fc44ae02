// The sample-medium generator, run as a user runs it: the INF it writes must describe the
// files it writes, section by section, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/support/temp_dir.h"

// POSIX leaves it to the program to declare this; it hands the test's environment on to the
// generator.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

// Runs the generator with these arguments and waits for it to end, so its files are complete on
// return. Gives its exit status, or -1 when it could not be started or was ended by a signal,
// which keeps those cases apart from its own statuses 1 and 2.
int make_medium(const std::vector<std::string>& args) {
    std::vector<std::string> all = {MAKE_MEDIUM_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of "all", which must not change or move until the spawn
    // is done.
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output and error messages are discarded so that they do not mix with the test's own report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The plain bit-at-a-time CRC-32, independent of the generator's table-driven one.
uint32_t crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        crc ^= b;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Entry {
    std::string name;
    uint64_t size;
    uint32_t crc;
};
// The map sorts its sections by name, so the order in the file is kept separately in "sections". A
// section with no files appears there but has no entry in the map.
struct Inf {
    std::vector<std::string> sections;
    std::map<std::string, std::vector<Entry>> files;  // by section
    size_t count() const {
        size_t n = 0;
        for (const auto& [s, f] : files)
            n += f.size();
        return n;
    }
};

// Reads the core form: sections, then "NAME, SIZE, CRC" lines.
Inf read_inf(const fs::path& path) {
    Inf inf;
    std::istringstream in(read_file(path));
    std::string line, section;
    while (std::getline(in, line)) {
        // getline stops at the line feed; the carriage return of a DOS line ending is still there
        // and is removed here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // For "[bus01]" the bracket is found at 6, so five characters are taken from position
            // 1.
            section = line.substr(1, line.find(']') - 1);
            inf.sections.push_back(section);
            continue;
        }
        Entry e;
        char name[32];
        unsigned long long size;
        unsigned crc;
        // The name runs up to the comma, at most 31 characters and the closing zero. The CRC is
        // read as hex, and a line that does not yield all three fields fails the test.
        EXPECT_EQ(std::sscanf(line.c_str(), "%31[^,], %llu, %8x", name, &size, &crc), 3) << line;
        e.name = name;
        e.size = size;
        e.crc = crc;
        inf.files[section].push_back(e);
    }
    return inf;
}

// Accepts one to eight capitals or digits, then an extension of up to three. "DIR.FLD" splits into
// "DIR" and "FLD". Without a dot the whole name is the stem, and a second dot lands in the
// extension, where it is refused.
bool is_83(const std::string& n) {
    size_t dot = n.find('.');
    std::string stem = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot + 1);
    auto ok = [](const std::string& s) {
        for (char c : s) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }
        return true;
    };
    return !stem.empty() && stem.size() <= 8 && ext.size() <= 3 && ok(stem) && ok(ext);
}

// Every listed file exists with its size and CRC, names are unique 8.3 names, and the
// folder holds nothing else.
void expect_consistent(const fs::path& medium, const Inf& inf) {
    // One set serves all the sections because their files share one folder, where two entries of
    // the same name would be the same file.
    std::set<std::string> listed;
    for (const auto& [section, entries] : inf.files) {
        for (const Entry& e : entries) {
            SCOPED_TRACE(section + " " + e.name);
            EXPECT_TRUE(is_83(e.name));
            EXPECT_TRUE(listed.insert(e.name).second) << "listed twice";
            std::string data = read_file(medium / "clipart" / e.name);
            EXPECT_EQ(data.size(), e.size);
            EXPECT_EQ(crc32(data), e.crc);
        }
    }
    // The loop above finds listed files that are absent or altered; comparing the two sets also
    // finds files in the folder that no section lists.
    std::set<std::string> present;
    for (const auto& f : fs::directory_iterator(medium / "clipart"))
        present.insert(f.path().filename().string());
    EXPECT_EQ(present, listed);
}

// The order matters here: the tests compare these lists with the sections as they stand in the
// INF, "clipart" last.
const std::vector<std::string> k300 = {"bus01", "bus02", "bus03",  "bus04", "bus05",
                                       "bus06", "bus07", "bus08",  "gov01", "map01",
                                       "gen01", "gen02", "clipart"};
const std::vector<std::string> k200 = {"bus10", "bus11", "bus12", "bus13", "gov02", "gov03",
                                       "map02", "gen03", "gen04", "gen05", "bus09", "clipart"};

TEST(MakeMedium, EachInfListsItsSectionsWithDirFldInClipart) {
    // Leaves out the "clipart" that ends the first list, so that the joined list has it once, at
    // the end: 12 and 12 make 24 sections.
    std::vector<std::string> k500(k300.begin(), k300.end() - 1);
    k500.insert(k500.end(), k200.begin(), k200.end());
    struct Case {
        std::vector<std::string> args;
        std::string inf;
        std::vector<std::string> sections;
    };
    const Case cases[] = {
        {{}, "clip300.inf", k300},
        {{"--inf", "clip200.inf"}, "clip200.inf", k200},
        {{"--inf", "clip500.inf"}, "clip500.inf", k500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inf);
        TempDir tmp;
        std::vector<std::string> args = {(tmp / "m").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(make_medium(args), 0);
        Inf inf = read_inf(tmp / "m" / c.inf);
        EXPECT_EQ(inf.sections, c.sections);
        // Four files a section is the default, and "clipart" has DIR.FLD as a fifth.
        for (const std::string& s : c.sections)
            EXPECT_EQ(inf.files[s].size(), s == "clipart" ? 5u : 4u) << s;
        EXPECT_EQ(inf.files["clipart"].back().name, "DIR.FLD");
        expect_consistent(tmp / "m", inf);
    }
}

// A total that does not divide evenly gives its remainder to the first sections: 1300 over 12 is
// 108 with 4 left over, so four sections have 109. The last case puts 15600 files in one folder,
// where expect_consistent would report a repeated name.
TEST(MakeMedium, CountsAreSpreadOverTheSectionsAndNamesStayUnique) {
    struct Case {
        std::vector<std::string> args;
        std::vector<size_t> counts;  // per section of clip200.inf, DIR.FLD not counted
    };
    const Case cases[] = {
        // 30 over 12 sections: the first six take one more.
        {{"--files", "30"}, {3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2}},
        {{"--files", "12"}, std::vector<size_t>(12, 1)},
        // Past 26 files a section's names take three base-36 digits.
        {{"--files-per-section", "40"}, std::vector<size_t>(12, 40)},
        {{"--files", "1300"}, {109, 109, 109, 109, 108, 108, 108, 108, 108, 108, 108, 108}},
        // Enough for every middle digit: 1296 files and more need "1" in front.
        {{"--files-per-section", "1300"}, std::vector<size_t>(12, 1300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        TempDir tmp;
        std::vector<std::string> args = {(tmp / "m").string(), "--inf", "clip200.inf"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_EQ(make_medium(args), 0);
        Inf inf = read_inf(tmp / "m" / "clip200.inf");
        ASSERT_EQ(inf.sections, k200);
        // The comparison with "clipart" adds one for DIR.FLD in that section alone.
        for (size_t s = 0; s < k200.size(); ++s)
            EXPECT_EQ(inf.files[k200[s]].size(), c.counts[s] + (k200[s] == "clipart")) << k200[s];
        expect_consistent(tmp / "m", inf);
    }
}

// Seeds 5, 5 and 6 are run with otherwise equal options: the first two must give the same INF, the
// third a different one.
TEST(MakeMedium, SizeRangeAndSeedDecideTheFiles) {
    TempDir tmp;
    auto make = [&](const std::string& dir, const std::string& seed) {
        EXPECT_EQ(make_medium({(tmp / dir).string(), "--files", "200", "--min-size", "1K",
                               "--max-size", "3000", "--seed", seed}),
                  0);
        return read_inf(tmp / dir / "clip300.inf");
    };
    Inf a = make("a", "5");
    expect_consistent(tmp / "a", a);
    std::set<uint64_t> sizes;
    for (const auto& [section, entries] : a.files) {
        for (const Entry& e : entries) {
            // DIR.FLD is not held to the size range, so it is left out of the limits and of the
            // count of sizes.
            if (e.name != "DIR.FLD") {
                EXPECT_GE(e.size, 1024u) << e.name;
                EXPECT_LE(e.size, 3000u) << e.name;
                sizes.insert(e.size);
            }
        }
    }
    EXPECT_GT(sizes.size(), 50u);  // spread over the range, not one size
    make("b", "5");
    // The INF carries the size and CRC of each file, so comparing it stands in for comparing the
    // files themselves.
    EXPECT_EQ(read_file(tmp / "a" / "clip300.inf"), read_file(tmp / "b" / "clip300.inf"));
    make("c", "6");
    EXPECT_NE(read_file(tmp / "a" / "clip300.inf"), read_file(tmp / "c" / "clip300.inf"));
}

// With the smallest and largest size equal, the generator has no choice left and each file must
// have exactly that many bytes. K is 1024 and M is 1024 times that, and a small k is taken as
// well.
TEST(MakeMedium, SizesTakeBytesKAndM) {
    struct Case {
        const char* size;
        uint64_t bytes;
    };
    for (const Case c :
         {Case{"3001", 3001}, Case{"1K", 1024}, Case{"2k", 2048}, Case{"1M", 1048576}}) {
        SCOPED_TRACE(c.size);
        TempDir tmp;
        ASSERT_EQ(make_medium({(tmp / "m").string(), "--inf", "clip200.inf", "--files", "12",
                               "--min-size", c.size, "--max-size", c.size}),
                  0);
        Inf inf = read_inf(tmp / "m" / "clip200.inf");
        for (const auto& [section, entries] : inf.files) {
            for (const Entry& e : entries) {
                if (e.name != "DIR.FLD") {
                    EXPECT_EQ(e.size, c.bytes) << e.name;
                }
            }
        }
        expect_consistent(tmp / "m", inf);
    }
}

// Reads two bytes, low byte first: 00 03 gives 0x0300. The casts keep bytes from 0x80 up from
// turning negative where char is signed. The caller sees to it that both bytes are there.
uint32_t word_at(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
// The low word comes first, as the low byte does in word_at.
uint32_t dword_at(const std::string& b, size_t at) {
    return word_at(b, at) | word_at(b, at + 2) << 16;
}

// The default files are pictures a metafile reader accepts: the header's sizes and counts
// agree with the records, which run exactly to the end record.
TEST(MakeMedium, DefaultFilesAreWellFormedMetafiles) {
    TempDir tmp;
    ASSERT_EQ(make_medium({(tmp / "m").string()}), 0);
    Inf inf = read_inf(tmp / "m" / "clip300.inf");
    int checked = 0;
    for (const auto& [section, entries] : inf.files) {
        for (const Entry& e : entries) {
            if (e.name == "DIR.FLD")
                continue;
            SCOPED_TRACE(e.name);
            std::string b = read_file(tmp / "m" / "clipart" / e.name);
            // The header is 18 bytes, so the fields read below are all within the file. Sizes in a
            // metafile count 16-bit words, which is why the length must be even.
            ASSERT_GE(b.size(), 18u);
            ASSERT_EQ(b.size() % 2, 0u);
            EXPECT_EQ(word_at(b, 0), 1u);       // a disk file
            EXPECT_EQ(word_at(b, 2), 9u);       // header words
            EXPECT_EQ(word_at(b, 4), 0x0300u);  // version
            EXPECT_EQ(dword_at(b, 6), b.size() / 2);
            EXPECT_EQ(word_at(b, 10), 2u);  // a pen and a brush at a time
            // The function starts at a value other than 0, so a file with a header and no records
            // fails the check for the end record.
            uint32_t largest = 0, last_function = 0xFFFF;
            size_t at = 18;
            // Each record begins with its length in words, in four bytes, and its function in two.
            // Six bytes are therefore the least that can be read as a record.
            while (at + 6 <= b.size()) {
                uint32_t words = dword_at(b, at);
                // A record is never shorter than its own three words. Stopping here also keeps a
                // length of 0 from holding the loop in one place for ever.
                ASSERT_GE(words, 3u);
                largest = words > largest ? words : largest;
                last_function = word_at(b, at + 4);
                at += 2 * words;
            }
            // Too short a last record leaves bytes over and too long a one runs past the end;
            // either way the position differs from the size.
            EXPECT_EQ(at, b.size());
            EXPECT_EQ(last_function, 0u);
            // The header names the longest record, in words, and must agree with the longest one
            // met on the way.
            EXPECT_EQ(dword_at(b, 12), largest);
            EXPECT_EQ(word_at(b, 16), 0u);
            checked++;
        }
    }
    // Thirteen sections of four pictures; without this a medium with no files would pass.
    EXPECT_EQ(checked, 13 * 4);
}

// The default files are drawings: our player takes each, each file's differs from the
// others', and the seed fixes them all.
TEST(MakeMedium, DefaultFilesAreDrawingsFixedBySeed) {
    namespace mf = platform::gdi::metafile;
    TempDir tmp;
    // Two folders from one seed and a third from another: each picture in "a" must equal its
    // namesake in "b" and differ from the one in "c".
    ASSERT_EQ(make_medium({(tmp / "a").string(), "--seed", "3"}), 0);
    ASSERT_EQ(make_medium({(tmp / "b").string(), "--seed", "3"}), 0);
    ASSERT_EQ(make_medium({(tmp / "c").string(), "--seed", "4"}), 0);
    std::set<std::string> pictures;
    size_t files = 0, differ_by_seed = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "a" / "clipart")) {
        const std::string name = e.path().filename().string();
        if (name == "DIR.FLD") {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string bytes = read_file(e.path());
        mf::Loaded loaded = mf::load(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(loaded) << loaded.damage.message();
        // Sky, ground, black outlines and label, and a shape or line of a colour or two.
        const platform::gdi::png::Image img = mf::render(*loaded.file, 80, 60);
        // The set keeps each pixel value once, so its size is the number of different colours in
        // the picture.
        EXPECT_GE(std::set<uint32_t>(img.pixels.begin(), img.pixels.end()).size(), 5u);
        // A set again: two equal pictures would leave it smaller than the number of files.
        pictures.insert(bytes);
        EXPECT_EQ(read_file(tmp / "b" / "clipart" / name), bytes);
        // The comparison counts as 1 when the files differ, so the sum must reach the number of
        // files.
        differ_by_seed += read_file(tmp / "c" / "clipart" / name) != bytes;
        ++files;
    }
    EXPECT_EQ(files, 52u);
    EXPECT_EQ(pictures.size(), files);
    EXPECT_EQ(differ_by_seed, files);
}

// The default run writes clip300.inf. It clears an old picture and the INF of another set, which
// would no longer match the new clipart folder, but leaves a file it does not know.
TEST(MakeMedium, ReplacesOnlyItsOwnOutputs) {
    TempDir tmp;
    tmp.file("m/notes.txt", "keep");
    tmp.file("m/clipart/STALE.WMF", "old");
    tmp.file("m/clip200.inf", "[old]\r\n");
    ASSERT_EQ(make_medium({(tmp / "m").string()}), 0);
    EXPECT_EQ(read_file(tmp / "m" / "notes.txt"), "keep");
    EXPECT_FALSE(fs::exists(tmp / "m" / "clipart" / "STALE.WMF"));
    EXPECT_FALSE(fs::exists(tmp / "m" / "clip200.inf"));
    expect_consistent(tmp / "m", read_inf(tmp / "m" / "clip300.inf"));
}

// A folder in the INF file's place (one it does not remove, since it holds something).
TEST(MakeMedium, FailsWhenItCannotWriteTheInf) {
    TempDir tmp;
    tmp.file("m/clip300.inf/keep", "x");
    // Status 1 is for a failure while writing; options that are wrong give 2.
    EXPECT_EQ(make_medium({(tmp / "m").string()}), 1);
    EXPECT_EQ(read_file(tmp / "m" / "clip300.inf" / "keep"), "x");
}

// Bad options are refused before the target folder is made. The limits are tried just outside: 11
// files for the 12 sections of clip200.inf, and 46657 in a section, one more than the 46656 names
// that three base-36 digits can form.
TEST(MakeMedium, BadOptionsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"--inf", "other.inf"},
        {"--files"},
        {"--files", "0"},
        {"--files", "11", "--inf", "clip200.inf"},  // fewer than one a section
        {"--files-per-section", "46657"},
        {"--min-size", "5K", "--max-size", "1K"},
        {"--min-size", "0"},
        {"--max-size", "1Q"},
        {"--max-size", "-1"},
        {"--seed", "x"},
        {"--colour", "red"},
    };
    for (const auto& c : cases) {
        // "--files" stands alone in one case, so the second word is added to the label only when
        // there is one.
        SCOPED_TRACE(c[0] + (c.size() > 1 ? " " + c[1] : ""));
        TempDir tmp;
        std::vector<std::string> args = {(tmp / "m").string()};
        args.insert(args.end(), c.begin(), c.end());
        EXPECT_EQ(make_medium(args), 2);
        EXPECT_FALSE(fs::exists(tmp / "m"));
    }
}

}  // namespace

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/folder_index.h"
#include "platform/dos/host_paths.h"
#include "platform/host/process_exit.h"
#include "platform/ui/display.h"
#include "platform/win16.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/copier.h"
#include "toolkit/frame.h"
#include "toolkit/install.h"
#include "toolkit/session.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

namespace toolkit_test {
namespace {

// A user who answers each box with a function of the test.
class Answering : public platform::ui::Display {
  public:
    explicit Answering(std::function<INT16(const platform::ui::BoxRequest&)> fn) : fn_(fn) {}
    INT16 message_box(const platform::ui::BoxRequest& box) override { return fn_(box); }
    bool wait_input() override { return false; }
    void modeless_input(platform::ui::DialogInput& gauge) override {
        if (cancel) {
            gauge.press(IDCANCEL);
        }
    }
    bool cancel = false;  // the user cancels at the first sight of the progress

  private:
    std::function<INT16(const platform::ui::BoxRequest&)> fn_;
};

// Copies on one worker and on several: each must give the same files and results.
class CopyTest : public ToolkitTest, public ::testing::WithParamInterface<unsigned> {
  protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit::copier::set_workers(GetParam());
    }
    // A medium of n files F0.WMF ... in section [s], each with size and CRC.
    void medium(int n, const std::string& extra_lines = "") {
        std::string text = "[s]\n";
        for (int i = 0; i < n; ++i) {
            std::string name = "F" + std::to_string(i) + ".WMF";
            std::string content = content_of(i);
            source(name, content);
            text += line_for(name, content) + "\n";
        }
        ASSERT_EQ(toolkit::install::read_inf(inf(text + extra_lines).c_str(), 1, 0), 1);
        fs::create_directories(c / "CLIPART");
    }
    static std::string content_of(int i) {
        std::string s;
        for (int k = 0; k < 1000 + 977 * i; ++k) {
            s += static_cast<char>('a' + (k * 7 + i) % 26);
        }
        return s;
    }
    void add(const char* section = "s", const char* dest = "C:\\CLIPART") {
        ASSERT_EQ(toolkit::install::add_section(section, "D:\\MEDIA\\CLIPART", dest), 1);
    }
    int copied_files() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(c / "CLIPART")) {
            n += e.is_regular_file() ? 1 : 0;
        }
        return n;
    }
    // The copy event closing the copy: files, bytes, result.
    void expect_copy_event(int64_t files, int64_t result) {
        auto ev = events("copy");
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0]["files"].integer(), files);
        EXPECT_EQ(ev[0]["result"].integer(), result);
    }
    // The last diagnostic says why the copy failed: it begins with start and ends with end.
    void expect_said(const std::string& start, const std::string& end) {
        auto ev = events("toolkit");
        ASSERT_FALSE(ev.empty());
        const std::string& text = ev.back()["text"].string;
        EXPECT_EQ(text.rfind(start, 0), 0u) << text;
        ASSERT_GE(text.size(), end.size()) << text;
        EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
    }
};

TEST_P(CopyTest, CopiesEveryFileByteForByteWithItsModificationTime) {
    medium(12);
    // A source file whose host name is in lower case, as on a copied CD.
    fs::rename(clipart / "F3.WMF", clipart / "f3.wmf");
    struct timespec times[2] = {{1000000000, 0}, {800000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (clipart / "F5.WMF").c_str(), times, 0), 0);
    add();
    add();  // the same files once more: each is copied once
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    int64_t bytes = 0;
    for (int i = 0; i < 12; ++i) {
        std::string name = "F" + std::to_string(i) + ".WMF";
        fs::path src = i == 3 ? clipart / "f3.wmf" : clipart / name;
        EXPECT_EQ(read_file(c / "CLIPART" / name), content_of(i)) << name;
        struct stat a, b;
        ASSERT_EQ(::stat(src.c_str(), &a), 0);
        ASSERT_EQ(::stat((c / "CLIPART" / name).c_str(), &b), 0);
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec) << name;
        EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec) << name;
        bytes += static_cast<int64_t>(content_of(i).size());
    }
    EXPECT_EQ(copied_files(), 12);
    // New files get the usual permissions, whatever the medium's were.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(c / "CLIPART" / "F0.WMF").permissions(),
              static_cast<fs::perms>(0666 & ~mask));
    // The frame keeps the figures of the copy for the back ends to draw.
    const toolkit::frame::Progress& p = toolkit::frame::progress();
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.files_total, 12u);
    EXPECT_EQ(p.files_done, 12u);
    EXPECT_EQ(p.bytes_done, static_cast<uint64_t>(bytes));
    EXPECT_EQ(p.bytes_total, static_cast<uint64_t>(bytes));
    expect_copy_event(12, 0);
    EXPECT_EQ(events("copy")[0]["bytes"].integer(), bytes);
    EXPECT_TRUE(temp_files().empty());
}

// Rows that give no size: the progress takes each file's size from the medium.
TEST_P(CopyTest, RowsWithoutASizeCountTheSourcesBytes) {
    source("A.WMF", content_of(1));
    source("B.WMF", content_of(4));
    ASSERT_EQ(toolkit::install::read_inf(inf("[s]\nA.WMF\nB.WMF\n").c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART");
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    uint64_t bytes = content_of(1).size() + content_of(4).size();
    EXPECT_EQ(toolkit::frame::progress().bytes_total, bytes);
    EXPECT_EQ(toolkit::frame::progress().bytes_done, bytes);
    EXPECT_EQ(read_file(c / "CLIPART" / "B.WMF"), content_of(4));
}

// A row without a size whose file is not there adds nothing to the progress total.
TEST_P(CopyTest, AMissingFileOfARowWithoutASizeCountsNoBytes) {
    source("A.WMF", content_of(1));
    ASSERT_EQ(toolkit::install::read_inf(inf("[s]\nA.WMF\nGONE.WMF\n").c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART");
    add();
    answers("box cancel ~ Cannot read D:\\MEDIA\\CLIPART\\GONE.WMF\n");
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCancelled);
    EXPECT_EQ(toolkit::frame::progress().bytes_total, content_of(1).size());
}

TEST_P(CopyTest, ACorruptSourceFailsTheCheckAndLeavesNoPartOfIt) {
    medium(8);
    write_file(c / "CLIPART" / "F5.WMF", "the old file");
    std::string bad = content_of(5);
    bad[100] ^= 1;  // same size, another CRC
    source("F5.WMF", bad);
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCheckFailed);
    expect_said("Cannot copy D:\\MEDIA\\CLIPART\\F5.WMF: ",
                "its CRC-32 differs from the INF file's");
    EXPECT_EQ(read_file(c / "CLIPART" / "F5.WMF"), "the old file");
    EXPECT_TRUE(temp_files().empty());
    // Whatever was complete is whole.
    for (int i = 0; i < 8; ++i) {
        fs::path p = c / "CLIPART" / ("F" + std::to_string(i) + ".WMF");
        if (i != 5 && fs::exists(p)) {
            EXPECT_EQ(read_file(p), content_of(i));
        }
    }
    // A size that differs from the INF's is a check failure too, and leaves no file.
    toolkit::install::clear();
    medium(3);
    source("F1.WMF", "short");
    fs::remove_all(c / "CLIPART");
    fs::create_directories(c / "CLIPART");
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCheckFailed);
    expect_said("Cannot copy D:\\MEDIA\\CLIPART\\F1.WMF: ", "its size differs from the INF file's");
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "F1.WMF"));
    EXPECT_TRUE(temp_files().empty());
}

// Files larger than the copy's read buffer (a quarter of a megabyte) are read back and
// checked whole: a byte changed past the first buffer fails the check; a whole one is
// copied, and found complete by a second run.
TEST_P(CopyTest, FilesLargerThanTheBufferAreCheckedToTheirLastByte) {
    std::string big(700 * 1024 + 3, '\0');
    for (size_t k = 0; k < big.size(); ++k) {
        big[k] = static_cast<char>('a' + (k * 13) % 26);
    }
    std::string bad = big;
    bad[big.size() - 2] ^= 1;
    source("BIG.WMF", big);
    source("BAD.WMF", bad);
    std::string text = "[s]\n" + line_for("BIG.WMF", big) + "\n" + line_for("BAD.WMF", big) + "\n";
    ASSERT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART");
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCheckFailed);
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "BAD.WMF"));
    source("BAD.WMF", big);
    lines.clear();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    EXPECT_EQ(read_file(c / "CLIPART" / "BIG.WMF"), big);
    EXPECT_EQ(read_file(c / "CLIPART" / "BAD.WMF"), big);
    struct stat before;
    ASSERT_EQ(::stat((c / "CLIPART" / "BIG.WMF").c_str(), &before), 0);
    lines.clear();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    struct stat after;
    ASSERT_EQ(::stat((c / "CLIPART" / "BIG.WMF").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // complete: left as it was
}

TEST_P(CopyTest, ACancelAfterNFilesLeavesExactlyNCompleteFiles) {
    for (int n : {0, 3, 7}) {
        SCOPED_TRACE(n);
        lines.clear();
        toolkit::install::clear();
        fs::remove_all(c / "CLIPART");
        medium(20);
        add();
        answers("copy cancel after " + std::to_string(n) + "\n");
        EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCancelled);
        EXPECT_EQ(copied_files(), n);
        EXPECT_TRUE(temp_files().empty());
        expect_copy_event(n, 48);
    }
    // A cancel due after the last file never comes.
    toolkit::install::clear();
    fs::remove_all(c / "CLIPART");
    medium(5);
    add();
    answers("copy cancel after 5\n");
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    EXPECT_EQ(copied_files(), 5);
}

TEST_P(CopyTest, AFileAlreadyCompleteStaysAndADifferentOneIsReplacedWhole) {
    medium(4);
    add();
    ASSERT_EQ(toolkit::copier::copy_files(handle), 0);
    struct stat before;
    ASSERT_EQ(::stat((c / "CLIPART" / "F1.WMF").c_str(), &before), 0);
    // Another run: F1 is complete, f2 (lower case on the host) holds something else.
    fs::remove(c / "CLIPART" / "F2.WMF");
    write_file(c / "CLIPART" / "f2.wmf", std::string(50000, 'z'));
    lines.clear();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    struct stat after;
    ASSERT_EQ(::stat((c / "CLIPART" / "F1.WMF").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(read_file(c / "CLIPART" / "f2.wmf"), content_of(2));
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "F2.WMF"));  // one file, the host's name kept
    expect_copy_event(1, 0);
    // The progress counts the files found complete as done, bytes and all, so that the
    // gauge ends full although only one file was copied.
    uint64_t bytes = 0;
    for (int i = 0; i < 4; ++i) {
        bytes += content_of(i).size();
    }
    const toolkit::frame::Progress& p = toolkit::frame::progress();
    EXPECT_EQ(p.files_done, 4u);
    EXPECT_EQ(p.bytes_done, bytes);
    EXPECT_EQ(p.bytes_total, bytes);
}

// The shortest files, whose copy in the kernel moves a byte or none at a time: each
// arrives whole, with a CRC-32 in the INF or without one.
TEST_P(CopyTest, FilesOfNoneOneAndTwoBytesArriveWhole) {
    std::string text = "[s]\n";
    const std::string contents[] = {"", "x", "yz"};
    for (int crc = 0; crc < 2; ++crc) {
        for (size_t i = 0; i < std::size(contents); ++i) {
            std::string name = "T" + std::to_string(crc) + std::to_string(i) + ".WMF";
            source(name, contents[i]);
            text += (crc ? line_for(name, contents[i])
                         : name + ", " + std::to_string(contents[i].size())) +
                    "\n";
        }
    }
    ASSERT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART");
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    for (int crc = 0; crc < 2; ++crc) {
        for (size_t i = 0; i < std::size(contents); ++i) {
            std::string name = "T" + std::to_string(crc) + std::to_string(i) + ".WMF";
            EXPECT_EQ(read_file(c / "CLIPART" / name), contents[i]) << name;
        }
    }
}

// What a rerun takes for complete: the same size and, where the INF gives no CRC-32, the
// same modification time to the nanosecond; where it gives one, the CRC-32 decides.
TEST_P(CopyTest, AFileIsFoundCompleteByItsSizeAndTimeOrItsCrc) {
    struct Case {
        const char* why;
        bool crc;          // the INF gives the CRC-32
        long extra_bytes;  // the destination's size against the source's
        long nsec_off;     // its modification time against the source's
        bool kept;
    };
    const Case cases[] = {
        {"same size and time, no CRC: kept", false, 0, 0, true},
        {"one nanosecond apart", false, 0, 1, false},
        {"a byte longer at the same time", false, 1, 0, false},
        {"a byte shorter at the same time", false, -1, 0, false},
        {"same size and time, another CRC-32", true, 0, 0, false},
    };
    std::string text = "[s]\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "F" + std::to_string(i) + ".WMF", content = content_of(int(i));
        source(name, content);
        text +=
            cases[i].crc ? line_for(name, content) : name + ", " + std::to_string(content.size());
        text += "\n";
    }
    ASSERT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART");
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "F" + std::to_string(i) + ".WMF";
        std::string other = content_of(int(i));
        other.resize(other.size() + cases[i].extra_bytes, 'q');
        other[0] = 'Z';  // never the source's bytes
        write_file(c / "CLIPART" / name, other);
        struct stat src;
        ASSERT_EQ(::stat((clipart / name).c_str(), &src), 0);
        struct timespec t = src.st_mtim;
        t.tv_nsec = (t.tv_nsec + cases[i].nsec_off) % 1000000000;
        struct timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, (c / "CLIPART" / name).c_str(), times, 0), 0);
    }
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "F" + std::to_string(i) + ".WMF";
        EXPECT_EQ(read_file(c / "CLIPART" / name) != content_of(int(i)), cases[i].kept)
            << cases[i].why;
    }
}

TEST_P(CopyTest, AMissingSourceAsksRetryOrCancel) {
    medium(6);
    fs::remove(clipart / "F4.WMF");
    add();
    std::vector<std::string> texts;
    platform::ui::install(std::make_unique<Answering>([&](const platform::ui::BoxRequest& box) {
        texts.push_back(box.text);
        EXPECT_EQ(box.flags, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONEXCLAMATION));
        EXPECT_EQ(box.caption, "Ondrix Setup");
        // The user puts the file back, then says Retry.
        source("F4.WMF", content_of(4));
        return IDRETRY;
    }));
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Cannot read D:\\MEDIA\\CLIPART\\F4.WMF:\nNo such file or directory");
    EXPECT_EQ(read_file(c / "CLIPART" / "F4.WMF"), content_of(4));

    // Cancel ends the copy as cancelled; what is complete stays whole.
    fs::remove_all(c / "CLIPART");
    fs::create_directories(c / "CLIPART");
    fs::remove(clipart / "F4.WMF");
    lines.clear();
    answers("box cancel ~ Cannot read D:\\MEDIA\\CLIPART\\F4.WMF\n");
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kCancelled);
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "F4.WMF"));
    EXPECT_TRUE(temp_files().empty());
    for (const auto& e : fs::directory_iterator(c / "CLIPART")) {
        int i = std::stoi(e.path().filename().string().substr(1));
        EXPECT_EQ(read_file(e.path()), content_of(i));
    }
}

// A box that could not be shown (MessageBox gives 0) asked no one: the copy fails with
// 50, the user's Cancel being 48 only.
TEST_P(CopyTest, ASourceFailureNoOneCouldBeAskedAboutFailsWith50) {
    medium(3);
    fs::remove(clipart / "F1.WMF");
    add();
    int boxes = 0;
    platform::ui::install(std::make_unique<Answering>([&](const platform::ui::BoxRequest&) {
        ++boxes;
        return INT16(0);
    }));
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kReadFailed);
    EXPECT_EQ(boxes, 1);
    auto ev = events("copy");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0]["result"].integer(), toolkit::copier::kReadFailed);
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "F1.WMF"));
    EXPECT_TRUE(temp_files().empty());
}

// The DOS layer hears of every file the copy puts in place: looking them up afterwards
// finds each one without reading its folder again.
TEST_P(CopyTest, TheDosLayerKnowsTheCopiedFilesWithoutReadingTheFolderAgain) {
    medium(6);
    add();
    platform::dos::Resolved r;
    ASSERT_EQ(platform::dos::resolve("C:\\CLIPART\\F0.WMF", r), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    const uint64_t reads = platform::dos::detail::folder_reads();
    for (int i = 0; i < 6; ++i) {
        std::string name = "C:\\CLIPART\\F" + std::to_string(i) + ".WMF";
        EXPECT_EQ(platform::dos::resolve(name, r), 0) << name;
        EXPECT_FALSE(r.directory) << name;
    }
    EXPECT_EQ(platform::dos::detail::folder_reads(), reads);
}

TEST_P(CopyTest, AnAnswerThatDoesNotFitEndsTheRunOnlyAfterTheWorkersCleanedUp) {
    medium(30);
    fs::remove(clipart / "F0.WMF");
    add();
    answers("box ok\n");  // the box has no OK button
    EXPECT_THROW(toolkit::copier::copy_files(handle), platform::ProcessExit);
    EXPECT_TRUE(temp_files().empty());
    expect_copy_event(static_cast<int64_t>(copied_files()), toolkit::copier::kCancelled);
}

TEST_P(CopyTest, ACancelInTheFrameStopsTheCopyAndLeavesOnlyWholeFiles) {
    medium(150);
    add();
    auto user = std::make_unique<Answering>([](const platform::ui::BoxRequest&) { return 0; });
    user->cancel = true;
    platform::ui::install(std::move(user));
    INT16 result = toolkit::copier::copy_files(handle);
    EXPECT_TRUE(temp_files().empty());
    // On a busy machine the workers may finish before the cancel: then it is too late.
    EXPECT_EQ(result, copied_files() < 150 ? toolkit::copier::kCancelled : 0);
    for (const auto& e : fs::directory_iterator(c / "CLIPART")) {
        int i = std::stoi(e.path().filename().string().substr(1));
        EXPECT_EQ(read_file(e.path()), content_of(i));
    }
}

TEST_P(CopyTest, AWriteProtectedDriveFailsTheCopyAndWritesNothing) {
    fs::create_directories(c / "CLIPART");
    machine({.readonly = true});
    medium(3);
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kWriteFailed);
    EXPECT_EQ(copied_files(), 0);
    expect_copy_event(0, toolkit::copier::kWriteFailed);
    expect_said("Cannot write C:\\CLIPART\\F", ".WMF: Read-only file system");
}

TEST_P(CopyTest, LeftoversOfAKilledCopyGoAndTheNameOfAFolderIsNotWrittenOver) {
    medium(3);
    write_file(c / "CLIPART" / "~clipsetup-999-1", "half a file");
    fs::create_directories(c / "CLIPART" / "F1.WMF");
    add();
    EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kWriteFailed);
    expect_said("Cannot write C:\\CLIPART\\F1.WMF: ",
                "a folder or a file DOS cannot see has its name");
    EXPECT_TRUE(fs::is_directory(c / "CLIPART" / "F1.WMF"));
    EXPECT_TRUE(temp_files().empty());
}

// A name held by something DOS cannot write (a hidden file, a link into the drive or out
// of it) is never written over: the copy fails with 51 and leaves the holder as it was.
TEST_P(CopyTest, ANameHeldByWhatDosCannotWriteIsNotWrittenOver) {
    test_support::TempDir outside;
    write_file(outside / "theirs", "theirs");
    struct Holder {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* host;  // the name that holds F1.WMF
    } holders[] = {
        {"a hidden file", [](const fs::path& p) { write_file(p, "hidden"); }, ".f1.wmf"},
        {"a link out of the drive",
         [&](const fs::path& p) { fs::create_symlink(outside / "theirs", p); }, "F1.WMF"},
        {"a link inside the drive",
         [&](const fs::path& p) { fs::create_symlink(c / "CLIPART" / "F0.WMF", p); }, "f1.wmf"},
    };
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.what);
        fs::remove_all(c / "CLIPART");
        lines.clear();
        machine({});
        medium(2);
        h.make(c / "CLIPART" / h.host);
        add();
        EXPECT_EQ(toolkit::copier::copy_files(handle), toolkit::copier::kWriteFailed);
        EXPECT_FALSE(fs::exists(c / "CLIPART" / "F1.WMF") &&
                     !fs::is_symlink(c / "CLIPART" / "F1.WMF"))
            << "a second file beside the holder";
        EXPECT_TRUE(fs::exists(fs::symlink_status(c / "CLIPART" / h.host)));
        EXPECT_EQ(fs::is_symlink(c / "CLIPART" / h.host), h.host[0] != '.');
        EXPECT_EQ(read_file(outside / "theirs"), "theirs");
        EXPECT_TRUE(temp_files().empty());
    }
}

// A list with nothing in it is a copy of nothing that succeeds, its gauge naming no file.
// Two DOS folders of the list that are one host folder (E: is C: under another letter):
// each name in them is written once, and the copy counts it once.
TEST_P(CopyTest, OneHostFolderUnderTwoDosNamesGetsEachFileOnce) {
    more_drives = {{'E', c}};
    machine({});
    medium(6);
    add("s", "C:\\CLIPART");
    add("s", "E:\\CLIPART");
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    for (int i = 0; i < 6; ++i) {
        std::string name = "F" + std::to_string(i) + ".WMF";
        EXPECT_EQ(read_file(c / "CLIPART" / name), content_of(i)) << name;
    }
    EXPECT_EQ(copied_files(), 6);
    EXPECT_TRUE(temp_files().empty());
    EXPECT_EQ(toolkit::frame::progress().files_total, 6u);
    expect_copy_event(6, 0);
}

// The threads of this process now.
size_t threads_now() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// A gauge that keeps the files done of every update. Its first update, whose figures are
// taken just after the workers start and so before the large file can be done, lasts until
// the workers have ended: the copy's own loop then has nothing left to show, and only the
// last figures shown after the workers tell the whole copy.
class SlowFirstUpdate : public platform::ui::Display {
  public:
    explicit SlowFirstUpdate(size_t threads_before) : threads_before_(threads_before) {}
    INT16 message_box(const platform::ui::BoxRequest&) override { return 0; }
    bool wait_input() override { return false; }
    void modeless_input(platform::ui::DialogInput& gauge) override {
        if (steps.empty()) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (threads_now() > threads_before_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        for (const auto& control : gauge.controls()) {
            if (control.kind == platform::ui::DialogControl::Kind::gauge) {
                steps.push_back(control.steps);
            }
        }
    }
    std::vector<long> steps;

  private:
    size_t threads_before_;
};

TEST_P(CopyTest, TheGaugeEndsOnEveryFile) {
    const std::string big(8u << 20, 'b');
    source("BIG.WMF", big);
    medium(8, line_for("BIG.WMF", big) + "\n");
    add();
    auto display = std::make_unique<SlowFirstUpdate>(threads_now());
    SlowFirstUpdate& gauge = *display;
    platform::ui::install(std::move(display));
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    ASSERT_FALSE(gauge.steps.empty());
    EXPECT_EQ(gauge.steps.back(), 9);
    EXPECT_EQ(toolkit::frame::progress().files_done, 9u);
    expect_copy_event(9, 0);
}

// In a list of many files each job is made by the worker that takes it, while others copy:
// every file arrives, whole, into each of its folders, and the progress counts them all
// from the start.
TEST_P(CopyTest, AListOfManyFilesArrivesWholeWithEachJobMadeByItsWorker) {
    constexpr int kFiles = 700;
    std::string text = "[s]\n";
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "M" + std::to_string(i) + ".WMF";
        source(name, "clip " + std::to_string(i) + "\n");
        text += line_for(name, "clip " + std::to_string(i) + "\n") + "\n";
    }
    ASSERT_EQ(toolkit::install::read_inf(inf(text).c_str(), 1, 0), 1);
    fs::create_directories(c / "CLIPART" / "A");
    fs::create_directories(c / "CLIPART" / "B");
    add("s", "C:\\CLIPART\\A");
    add("s", "C:\\CLIPART\\B");
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    for (const char* folder : {"A", "B"}) {
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "M" + std::to_string(i) + ".WMF";
            ASSERT_EQ(read_file(c / "CLIPART" / folder / name), "clip " + std::to_string(i) + "\n")
                << folder << "\\" << name;
        }
    }
    EXPECT_EQ(toolkit::frame::progress().files_total, 2u * kFiles);
    expect_copy_event(2 * kFiles, 0);
    EXPECT_TRUE(temp_files().empty());
}

TEST_P(CopyTest, AnEmptyListCopiesNothingAndSucceeds) {
    medium(0);
    EXPECT_EQ(toolkit::copier::copy_files(handle), 0);
    expect_copy_event(0, 0);
    EXPECT_EQ(toolkit::frame::progress().current, "");
}

TEST_P(CopyTest, OnlyTheStartedInstallLibraryWithItsHandleCopies) {
    medium(1);
    add();
    EXPECT_EQ(toolkit::copier::copy_files(static_cast<WORD>(handle + 1)),
              toolkit::copier::kOtherFailure);
    EXPECT_FALSE(fs::exists(c / "CLIPART" / "F0.WMF"));
    expect_copy_event(0, toolkit::copier::kOtherFailure);
    // Ending the install library empties the list.
    toolkit::session::end_install();
    EXPECT_TRUE(toolkit::install::copy_list().items.empty());
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyTest, ::testing::Values(1u, 4u));

}  // namespace
}  // namespace toolkit_test

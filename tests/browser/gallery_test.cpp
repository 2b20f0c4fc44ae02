/*
 * Checks how outside names turn into file names and HTML text, what a written gallery holds on
 * disk, how a blocked output folder is reported, and where the default folder lies. The gallery
 * tests build small metafile collections in a temporary folder, open them with open_collection,
 * hand the result to write_gallery and then look at the result or read the files back. The
 * default-folder test opens no collection: it sets only the roots and steers the answer through
 * environment variables of the whole process.
 */
#include "browser/gallery.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/gdi/png.h"
#include "tests/browser/clips.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;

namespace {

TEST(Gallery, OutsideNamesBecomeSafeTextAndFileNames) {
    struct Case {
        std::string in, file, html;
    } cases[] = {
        {"BUS01A", "BUS01A", "BUS01A"},
        {"../../etc/passwd", "_._.._etc_passwd", "../../etc/passwd"},
        {".hidden", "_hidden", ".hidden"},
        {"", "_", ""},
        {"a<b>&\"c'", "a_b___c_", "a&lt;b&gt;&amp;&quot;c&#39;"},
        {"caf\xE9\x07", "caf__", "caf\xC3\xA9"},  // Windows-1252 and a bell
        {"caf\xC3\xA9", "caf__", "caf\xC3\xA9"},  // UTF-8 stays
        {"\xF0\x9F\x8E\xA8 art", "_____art", "\xF0\x9F\x8E\xA8 art"},
        {std::string(300, 'x'), std::string(100, 'x'), std::string(300, 'x')},
    };
    // File names are judged byte by byte: the four bytes of the emoji and the space after it give
    // five underscores, and a UTF-8 e-acute gives two. HTML text keeps the characters, turns the
    // lone 0xE9 into UTF-8 and drops the bell. Only the file name is cut, from 300 characters to
    // 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(browser::safe_file_name(c.in), c.file);
        EXPECT_EQ(browser::html_text(c.in), c.html);
    }
}

// Every clip-art in the index, thumbnails and SVGs where they drew, the damaged ones
// with their reason; names that fold to one safe name stay apart.
TEST(Gallery, ShowsEveryClipAndWhyADamagedOneCannot) {
    TempDir tmp;
    tmp.file("art/RED.WMF", browser_test::rectangle(0x0000FF));
    // "A B" and "A_B" both fold to A_B, as the folders "S 1" and "S_1" both fold to S_1, so the
    // later one of each pair must get the suffix -2.
    tmp.file("art/S 1/A B.WMF", browser_test::rectangle(0x00FF00));
    tmp.file("art/S 1/A_B.WMF", browser_test::rectangle(0xFF0000));
    tmp.file("art/S 1/BAD.WMF", browser_test::damaged());
    tmp.file("art/S_1/C.WMF", browser_test::rectangle(0));
    browser::Collection c;
    std::string error;
    ASSERT_TRUE(browser::open_collection(tmp / "art", c, error));
    // One worker and three must give the same files, names and counts, each run in a folder of its
    // own.
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const fs::path out = tmp / ("out" + std::to_string(threads));
        browser::GalleryResult r;
        ASSERT_TRUE(browser::write_gallery(c, out, r, error, threads)) << error;
        EXPECT_EQ(r.index, out / "index.html");
        EXPECT_EQ(r.pictures, 4u);
        EXPECT_EQ(r.damaged, 1u);
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                files.insert(e.path().lexically_relative(out).string());
            }
        }
        // Four pictures with an SVG and a thumbnail each, plus the index, make nine files; BAD.WMF
        // leaves none, not even an empty one.
        EXPECT_EQ(files, (std::set<std::string>{
                             "index.html", "svg/Clipart/RED.svg", "thumbs/Clipart/RED.png",
                             "svg/S_1/A_B.svg", "thumbs/S_1/A_B.png", "svg/S_1/A_B-2.svg",
                             "thumbs/S_1/A_B-2.png", "svg/S_1-2/C.svg", "thumbs/S_1-2/C.png"}));
        const std::string index = read_file(out / "index.html");
        // The index shows the names as they were, not folded, and "S 1 (3)" counts the damaged
        // clip too.
        for (const char* text : {"href=\"#s1\">Clipart (1)", "<section id=\"s1\">\n<h2>Clipart",
                                 "<section id=\"s3\">\n<h2>S_1", "S 1 (3)", "S_1 (1)", ">A B.WMF<",
                                 ">BAD.WMF<", "damaged: damaged at offset"}) {
            EXPECT_NE(index.find(text), std::string::npos) << text;
        }
        EXPECT_NE(read_file(out / "svg/Clipart/RED.svg").find("<svg"), std::string::npos);
        platform::gdi::png::Image thumb;
        ASSERT_TRUE(
            platform::gdi::png::read_file((out / "thumbs/Clipart/RED.png").string(), thumb, error));
        EXPECT_EQ(thumb.width, browser::kGalleryThumbWidth);
        EXPECT_EQ(thumb.height, browser::kGalleryThumbHeight);
        // The rectangle covers the window from 10 to 90, so the middle pixel has its colour; the
        // metafile's red 0x0000FF is 0xFF0000 in the image.
        EXPECT_EQ(thumb.pixels[size_t(thumb.height / 2) * thumb.width + thumb.width / 2],
                  0xFF0000u);
    }
}

TEST(Gallery, AFolderThatCannotBeWrittenIsAnError) {
    TempDir tmp;
    tmp.file("art/RED.WMF", browser_test::rectangle(0x0000FF));
    // A regular file stands at the output path, so no folder can be made there.
    tmp.file("blocker", "a file where the gallery's folder would go");
    browser::Collection c;
    std::string error;
    ASSERT_TRUE(browser::open_collection(tmp / "art", c, error));
    browser::GalleryResult r;
    EXPECT_FALSE(browser::write_gallery(c, tmp / "blocker", r, error));
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
}

TEST(Gallery, TheCachedOneIsTheCollectionsOwn) {
    browser::Collection a, b;
    // Both roots end in "art", so the folder's name alone cannot tell the two galleries apart.
    a.root = "/x/art";
    b.root = "/y/art";
    setenv("XDG_CACHE_HOME", "/cache", 1);
    EXPECT_EQ(browser::default_gallery_dir(a).parent_path(), "/cache/clipsetup");
    EXPECT_EQ(browser::default_gallery_dir(a), browser::default_gallery_dir(a));
    EXPECT_NE(browser::default_gallery_dir(a), browser::default_gallery_dir(b));
    EXPECT_EQ(browser::default_gallery_dir(a).filename().string().rfind("gallery-art-", 0), 0u);
    unsetenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = home ? home : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(browser::default_gallery_dir(a).parent_path(), "/home/u/.cache/clipsetup");
    setenv("HOME", saved.c_str(), 1);
}

}  // namespace

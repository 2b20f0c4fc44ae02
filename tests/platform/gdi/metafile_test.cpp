// The metafile player: the table of metafiles drawn pixel for pixel against reviewed
// pictures, their SVG read back by an XML parser of its own, damaged files refused with
// the offset and record at fault, skipped records counted, and the Win16 calls.
#include "platform/gdi/metafile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/system.h"
#include "tests/platform/gdi/metafile_cases.h"
#include "tests/support/machine_dir.h"

namespace fs = std::filesystem;
namespace gdi = platform::gdi;
namespace mf = platform::gdi::metafile;
using mftest::rgb;
using mftest::Writer;

namespace {

const fs::path kGolden = fs::path(CLIPSETUP_SOURCE_DIR) / "tests/platform/gdi/metafile_golden";
const fs::path kActual = fs::path(CLIPSETUP_BINARY_DIR) / "metafile-actual";

std::shared_ptr<const mf::Metafile> load_ok(const std::vector<uint8_t>& bytes) {
    mf::Loaded l = mf::load(bytes);
    EXPECT_TRUE(l) << l.damage.message();
    return l.file;
}

// Compares a picture with the reviewed one. A difference leaves the new picture in the
// build tree for review; it never replaces the reviewed one by itself.
void expect_golden(const gdi::png::Image& got, const std::string& name) {
    gdi::png::Image want;
    std::string error;
    const bool have = gdi::png::read_file((kGolden / (name + ".png")).string(), want, error);
    const bool same =
        have && got.width == want.width && got.height == want.height && got.pixels == want.pixels;
    if (!same) {
        fs::create_directories(kActual);
        const fs::path out = kActual / (name + ".png");
        ASSERT_TRUE(gdi::png::write_file(out.string(), got, error)) << error;
        size_t differ = 0;
        for (size_t i = 0; have && i < got.pixels.size() && i < want.pixels.size(); ++i) {
            differ += got.pixels[i] != want.pixels[i];
        }
        ADD_FAILURE() << name << ": the picture differs from " << (kGolden / name).string()
                      << ".png (" << (have ? std::to_string(differ) + " pixels" : error)
                      << "); the new picture is " << out.string()
                      << ": look at it, and copy it over the reviewed one only if it is right";
    }
}

// Runs a command and gives its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

gdi::Colour at(const gdi::png::Image& im, int x, int y) {
    return im.pixels[size_t(y) * im.width + x];
}

}  // namespace

TEST(MetafilePictures, EachCaseDrawsAsReviewed) {
    for (const auto& c : mftest::cases()) {
        SCOPED_TRACE(c.name);
        auto file = load_ok(c.make().bytes());
        ASSERT_TRUE(file);
        mf::PlayStats stats;
        const auto picture =
            mf::render(*file, c.width, c.height, c.supersample, gdi::colour::kWhite, &stats);
        EXPECT_EQ(stats.skipped, 0) << "every record of the table is one the player draws";
        expect_golden(picture, c.name);
    }
}

// The SVG of each case read back by libxml2's parser: well-formed, and the shapes, texts
// and pictures drawn are there.
TEST(MetafileSvg, EachCaseIsWellFormedWithItsShapes) {
    test_support::TempDir tmp;
    for (const auto& c : mftest::cases()) {
        SCOPED_TRACE(c.name);
        auto file = load_ok(c.make().bytes());
        ASSERT_TRUE(file);
        const std::string svg = mf::to_svg(*file, c.width * 4, c.height * 4);
        const fs::path path = tmp.path() / (std::string(c.name) + ".svg");
        std::ofstream(path) << svg;
        const std::string q = "'" + path.string() + "'";
        EXPECT_EQ(run("xmllint --noout " + q + " 2>&1"), "") << "well-formed";
        auto count = [&](const char* element) {
            const std::string n = run("xmllint --xpath \"count(//*[local-name()='" +
                                      std::string(element) + "'])\" " + q + " 2>/dev/null");
            return n.empty() ? -1 : std::stoi(n);
        };
        EXPECT_GE(count("path"), c.svg_paths);
        EXPECT_GE(count("text"), c.svg_texts);
        EXPECT_GE(count("image"), c.svg_images);
        EXPECT_EQ(run("xmllint --xpath \"name(/*)\" " + q + " 2>/dev/null"), "svg\n");
    }
}

TEST(MetafileSvg, TextStaysTextAndIsEscaped) {
    Writer w = mftest::framed();
    w.font(-100, "Courier New").select(0).text_colour(rgb(0, 0, 255));
    w.text_out(10, 10, "a<b & \"c\" \x80");
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const std::string svg = mf::to_svg(*file, 200, 150);
    EXPECT_NE(svg.find(">a&lt;b &amp; &quot;c&quot; \xE2\x82\xAC</text>"), std::string::npos)
        << svg;
    EXPECT_NE(svg.find("font-family=\"Courier New, sans-serif\""), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#0000ff\""), std::string::npos);
}

// The exact pixels of the GDI rules the pictures rest on.
TEST(MetafilePictures, RectanglesAndLinesFollowGdiPixelRules) {
    // A window of 100 x 100 units drawn on 100 x 100 pixels: a unit a pixel.
    Writer w;
    w.placeable(0, 0, 100, 100, 100).window_org(0, 0).window_ext(100, 100);
    w.brush(0, rgb(255, 0, 0)).select(0).pen(0, 0, rgb(0, 0, 255)).select(1);
    w.rectangle(10, 10, 20, 20);        // the frame on 10 and 19: right and bottom outside
    w.move_to(30, 30).line_to(40, 30);  // LineTo leaves its last pixel out
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 100, 100);
    EXPECT_EQ(at(im, 10, 10), 0x0000FFu);
    EXPECT_EQ(at(im, 19, 19), 0x0000FFu);
    EXPECT_EQ(at(im, 20, 20), 0xFFFFFFu);
    EXPECT_EQ(at(im, 15, 15), 0xFF0000u);
    EXPECT_EQ(at(im, 30, 30), 0x0000FFu);
    EXPECT_EQ(at(im, 39, 30), 0x0000FFu);
    EXPECT_EQ(at(im, 40, 30), 0xFFFFFFu);
    // Supersampled, the same frame is smoothed but in the same place.
    const auto thumb = mf::render(*file, 100, 100, 4);
    EXPECT_EQ(at(thumb, 15, 15), 0xFF0000u);
    EXPECT_EQ(at(thumb, 10, 15), 0x0000FFu);
    EXPECT_EQ(at(thumb, 25, 25), 0xFFFFFFu);
}

TEST(MetafilePictures, PicturesOfOnePixelAndOfNone) {
    Writer w;
    w.placeable(0, 0, 10, 10, 10).window_org(0, 0).window_ext(10, 10);
    w.brush(0, rgb(255, 0, 0)).select(0).pen(5, 0, 0).select(1).rectangle(0, 0, 10, 10);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto one = mf::render(*file, 1, 1, 4);
    ASSERT_EQ(one.pixels.size(), 1u);
    EXPECT_EQ(one.pixels[0], 0xFF0000u);
    EXPECT_TRUE(mf::render(*file, 0, 10).pixels.empty());
    EXPECT_TRUE(mf::render(*file, 10, mf::kMaxSide + 1).pixels.empty());
    EXPECT_EQ(mf::fit(file->frame(), 0, 10), (gdi::Rect{0, 0, 0, 10}));
    EXPECT_EQ(mf::fit(file->frame(), 10, 0), (gdi::Rect{0, 0, 10, 0}));
    auto wide = load_ok(Writer().placeable(0, 0, 20, 10, 10).bytes());
    ASSERT_TRUE(wide);
    EXPECT_EQ(mf::fit(wide->frame(), 1, 10), (gdi::Rect{0, 4, 1, 5}));
}

// Selecting no region (an empty slot) makes the whole device the clip again; selecting a
// region, which this player does not keep, is skipped and leaves the clip as it was.
TEST(MetafilePictures, SelectClipRegionOfNoRegionOrOfARegion) {
    auto drawn_at_right = [](bool region) {
        Writer w;
        w.placeable(0, 0, 20, 10, 10).window_org(0, 0).window_ext(20, 10).objects(4);
        w.brush(0, rgb(0, 0, 255)).select(0).pen(5, 0, 0).select(1);
        if (region) {
            w.rec(0x06FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // a region in slot 2
        }
        w.intersect_clip(0, 0, 10, 10).rec(0x012C, {2});  // SelectClipRgn(slot 2)
        w.rectangle(0, 0, 20, 10);
        mf::Loaded l = mf::load(w.bytes());
        EXPECT_TRUE(l) << l.damage.message();
        return at(mf::render(*l.file, 20, 10), 15, 5) == 0x0000FFu;
    };
    EXPECT_TRUE(drawn_at_right(false));
    EXPECT_FALSE(drawn_at_right(true));
}

TEST(MetafilePictures, PlaysIntoTheScreenInsideItsTarget) {
    auto file = load_ok(mftest::cases()[0].make().bytes());
    ASSERT_TRUE(file);
    gdi::FrameBuffer fb;
    fb.fill({0, 0, gdi::kScreenWidth, gdi::kScreenHeight}, gdi::colour::kLightGrey);
    // Partly off the screen: the part on it is drawn, nothing outside the target.
    mf::play(*file, fb, gdi::Rect{600, 440, 720, 530});
    EXPECT_EQ(fb.at(599, 450), gdi::colour::kLightGrey);
    EXPECT_EQ(fb.at(600 + 20, 440 + 20), 0xFF0000u) << "the red rectangle";
    EXPECT_EQ(fb.at(10, 10), gdi::colour::kLightGrey);
}

// Damaged files: the offset and the record named, nothing drawn.
TEST(MetafileDamage, RefusedWithOffsetAndRecord) {
    auto with_record = [](std::vector<uint8_t> extra) {
        // A plain header (18 bytes), one record of our making, then the end record.
        Writer w;
        std::vector<uint8_t> b = w.bytes();
        b.erase(b.end() - 6, b.end());
        b.insert(b.end(), extra.begin(), extra.end());
        b.insert(b.end(), {3, 0, 0, 0, 0, 0});
        const uint32_t words = uint32_t(b.size() / 2);
        b[6] = uint8_t(words), b[7] = uint8_t(words >> 8), b[8] = uint8_t(words >> 16);
        return b;
    };
    auto head = [](uint32_t words, uint16_t function) {
        std::vector<uint8_t> r;
        Writer::put32(r, words);
        Writer::put16(r, function);
        return r;
    };
    std::vector<uint8_t> polygon = head(6, 0x0324);
    Writer::put16(polygon, 40);  // 40 points, of which the record holds one
    Writer::put16(polygon, 1), Writer::put16(polygon, 1);

    std::vector<uint8_t> bad_dib = head(3 + 11 + 20 + 2, 0x0F43);
    for (int i = 0; i < 11; ++i) {
        Writer::put16(bad_dib, 8);
    }
    const auto dib = mftest::gradient_dib();  // 16 x 12, 24 bits: the record keeps 40 bytes
    bad_dib.insert(bad_dib.end(), dib.begin(), dib.begin() + 40);
    bad_dib.resize(bad_dib.size() + 4, 0);

    std::vector<uint8_t> truncated = Writer().rectangle(0, 0, 1, 1).bytes();
    truncated.resize(truncated.size() - 10);

    std::vector<uint8_t> bad_type = Writer().bytes();
    bad_type[0] = 7;
    std::vector<uint8_t> bad_header_size = Writer().bytes();
    bad_header_size[2] = 10;
    std::vector<uint8_t> no_end = Writer().bytes();
    no_end.resize(no_end.size() - 6);
    no_end[6] = uint8_t(no_end.size() / 2);
    std::vector<uint8_t> empty_box = Writer().placeable(0, 0, 0, 100).bytes();

    struct Damaged {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t offset;
        const char* record;
        const char* reason;
    };
    const Damaged table[] = {
        {"a record past the end", with_record(head(40, 0x041B)), 18, "META_RECTANGLE",
         "runs past the end"},
        {"a huge declared size", with_record(head(0xFFFFFFFF, 0x0418)), 18, "META_ELLIPSE",
         "runs past the end"},
        {"a zero-size record", with_record(head(0, 0x041B)), 18, "META_RECTANGLE",
         "less than its own head"},
        {"an object index out of range", Writer().objects(2).select(2).bytes(), 18,
         "META_SELECTOBJECT", "object index 2 is outside the table of 2"},
        {"a deleted index out of range", Writer().objects(1).remove(5).bytes(), 18,
         "META_DELETEOBJECT", "outside the table"},
        {"more objects than the table", Writer().objects(1).pen(0, 0, 0).pen(0, 0, 0).bytes(),
         18 + 16, "META_CREATEPENINDIRECT", "is full"},
        {"points past the record", with_record(polygon), 18, "META_POLYGON", "its points"},
        {"a record shorter than its fields", Writer().rec(0x041B, {1, 2}).bytes(), 18,
         "META_RECTANGLE", "fewer than the 8"},
        {"text past the record", Writer().rec(0x0A32, {0, 0, 2, 0}).bytes(), 18, "META_EXTTEXTOUT",
         "its text"},
        {"a colour cut short", Writer().rec(0x0201, {0xFF}).bytes(), 18, "META_SETBKCOLOR",
         "fewer than the 4"},
        {"a mode with no word", Writer().rec(0x0103, {}).bytes(), 18, "META_SETMAPMODE",
         "fewer than the 2"},
        {"bitmap bits past the record", with_record(bad_dib), 18, "META_STRETCHDIB",
         "bytes of bits"},
        {"a file cut short", truncated, 0, "header", "the file holds"},
        {"a bad type", bad_type, 0, "header", "type 7"},
        {"a bad header size", bad_header_size, 0, "header", "not 9"},
        {"no end record", no_end, 18, "META_EOF", "no end record"},
        {"an empty placeable box", empty_box, 0, "placeable header", "empty"},
        {"nothing at all", {}, 0, "header", "ends inside it"},
    };
    for (const auto& d : table) {
        SCOPED_TRACE(d.what);
        const mf::Loaded l = mf::load(d.bytes);
        ASSERT_FALSE(l);
        EXPECT_EQ(l.damage.offset, d.offset);
        EXPECT_EQ(l.damage.record, d.record);
        EXPECT_NE(l.damage.reason.find(d.reason), std::string::npos) << l.damage.reason;
        EXPECT_NE(l.damage.message().find("damaged at offset " + std::to_string(d.offset)),
                  std::string::npos);
    }
}

TEST(MetafileDamage, AFileLargerThanTheCapIsRefusedBeforeItIsRead) {
    const mf::Loaded l = mf::load(std::vector<uint8_t>(mf::kMaxFileBytes + 1));
    ASSERT_FALSE(l);
    EXPECT_EQ(l.damage.offset, 0u);
    EXPECT_EQ(l.damage.record, "header");
    EXPECT_NE(l.damage.reason.find("larger than 16777216 bytes"), std::string::npos);
}

TEST(MetafileDamage, AnIndexOfAnEmptySlotOrADeletedObjectIsSkippedNotDamaged) {
    Writer w;
    // A brush selected as a palette; then the slot of a deleted object, of one never made,
    // and the one just past those made.
    w.objects(4).brush(0, rgb(255, 0, 0)).select_palette(0).remove(0);
    w.select(0).select(3).select(1).rectangle(0, 0, 10, 10);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    mf::PlayStats stats;
    mf::render(*file, 20, 20, 1, gdi::colour::kWhite, &stats);
    EXPECT_EQ(stats.skipped, 4);
    EXPECT_EQ(stats.skipped_kinds,
              (std::vector<std::string>{"META_SELECTPALETTE", "META_SELECTOBJECT"}));
}

TEST(MetafileSkipped, RecordsNotDrawnAreCountedByKind) {
    Writer w = mftest::framed();
    w.rec(0x0626, {15, 0});                            // an escape
    w.rec(0x06FF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // a region takes slot 0
    w.rec(0x0228, {0, 0});                             // FillRegion(region 0, brush 0)
    w.rec(0x0777, {1, 2});                             // no record of Windows 3.x
    w.rec(0x0626, {15, 0});
    w.brush(0, rgb(0, 255, 0)).select(1).rectangle(0, 0, 1000, 750);  // the brush is slot 1
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    mf::PlayStats stats;
    const auto im = mf::render(*file, 40, 30, 1, gdi::colour::kWhite, &stats);
    EXPECT_EQ(stats.records, 8 + 2);
    EXPECT_EQ(stats.skipped, 5);
    EXPECT_EQ(stats.skipped_kinds, (std::vector<std::string>{"META_ESCAPE", "META_CREATEREGION",
                                                             "META_FILLREGION", "META_UNKNOWN"}));
    EXPECT_EQ(at(im, 20, 15), 0x00FF00u) << "what follows is drawn, its slot numbers right";
}

TEST(MetafileFrame, PlaceableHeaderOrWindowOrDrawingGivesTheFrame) {
    auto placeable = load_ok(Writer().placeable(-100, -50, 1340, 1030, 1440).bytes());
    ASSERT_TRUE(placeable);
    EXPECT_TRUE(placeable->frame().placeable);
    EXPECT_EQ(placeable->frame().bbox, (gdi::Rect{-100, -50, 1340, 1030}));
    EXPECT_EQ(placeable->frame().width_px(), 96);
    EXPECT_EQ(placeable->frame().height_px(), 72);

    auto windowed = load_ok(Writer().map_mode(8).window_org(10, 20).window_ext(300, 200).bytes());
    ASSERT_TRUE(windowed);
    EXPECT_FALSE(windowed->frame().placeable);
    EXPECT_EQ(windowed->frame().bbox, (gdi::Rect{10, 20, 310, 220}));

    auto drawn = load_ok(Writer().rectangle(5, 6, 50, 40).ellipse(30, 30, 70, 45).bytes());
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->frame().bbox, (gdi::Rect{5, 6, 70, 45}));
    auto blitted = load_ok(Writer().pat_blt(10, 20, 30, 40, 0x00F00021).bytes());
    ASSERT_TRUE(blitted);
    EXPECT_EQ(blitted->frame().bbox, (gdi::Rect{10, 20, 40, 60}));
    auto dotted = load_ok(Writer().set_pixel(7, 9, 0).set_pixel(20, 30, 0).bytes());
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->frame().bbox, (gdi::Rect{7, 9, 21, 31})) << "each pixel counts whole";

    EXPECT_EQ(mf::fit(placeable->frame(), 200, 200), (gdi::Rect{0, 25, 200, 175}));

    // Without units an inch, a large frame's natural size is cut to 1024 pixels a side.
    auto large = load_ok(Writer().map_mode(8).window_ext(4000, 2000).bytes());
    ASSERT_TRUE(large);
    EXPECT_EQ(large->frame().width_px(), 1024);
    EXPECT_EQ(large->frame().height_px(), 512);
    auto tall = load_ok(Writer().map_mode(8).window_ext(1000, 3000).bytes());
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->frame().width_px(), 341);
    EXPECT_EQ(tall->frame().height_px(), 1024);
}

TEST(MetafileFiles, LoadFileReadsAHostFileAndCapsIt) {
    test_support::TempDir tmp;
    const auto bytes = mftest::cases()[0].make().bytes();
    std::ofstream(tmp.path() / "a.wmf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(mf::load_file((tmp.path() / "a.wmf").string()));
    EXPECT_EQ(mf::load_file((tmp.path() / "none.wmf").string()).damage.reason,
              "it cannot be opened");
    {
        std::ofstream big(tmp.path() / "big.wmf", std::ios::binary);
        big.seekp(std::streamoff(mf::kMaxFileBytes) + 1);
        big.put(0);
    }
    EXPECT_NE(mf::load_file((tmp.path() / "big.wmf").string()).damage.reason.find("larger"),
              std::string::npos);
}

class Win16Metafile : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        const auto bytes = mftest::cases()[0].make().bytes();
        std::ofstream(c.path() / "pic.wmf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        auto damaged = bytes;
        damaged.resize(damaged.size() / 2);
        std::ofstream(c.path() / "broken.wmf", std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        test_support::install_drives({{'C', c.path()}});
    }
    void TearDown() override { platform::reset_system(); }
    test_support::TempDir c;
};

TEST_F(Win16Metafile, GetPlayDeleteThroughDosAndDeviceContexts) {
    const HMETAFILE hmf = GetMetaFile("C:\\PIC.WMF");
    ASSERT_NE(hmf, 0);
    EXPECT_EQ(GetMetaFile("C:\\BROKEN.WMF"), 0) << "a damaged file gives no metafile";
    EXPECT_EQ(GetMetaFile("C:\\NONE.WMF"), 0);
    EXPECT_EQ(GetMetaFile(nullptr), 0);

    gdi::png::Image image{120, 90, std::vector<gdi::Colour>(120 * 90, gdi::colour::kWhite)};
    const HDC dc = mf::create_image_dc(image, gdi::Rect{0, 0, 120, 90});
    ASSERT_NE(dc, 0);
    EXPECT_EQ(PlayMetaFile(dc, hmf), TRUE);
    mf::PlayStats stats;
    auto direct = mf::render(*load_ok(mftest::cases()[0].make().bytes()), 120, 90, 1,
                             gdi::colour::kWhite, &stats);
    EXPECT_EQ(image.pixels, direct.pixels) << "the context draws what render draws";
    EXPECT_EQ(mf::last_stats(dc).records, stats.records);
    EXPECT_GT(stats.records, 10);

    std::string svg;
    const HDC sdc = mf::create_svg_dc(svg, 120, 90);
    EXPECT_EQ(PlayMetaFile(sdc, hmf), TRUE);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);

    EXPECT_EQ(PlayMetaFile(0x1234, hmf), FALSE);
    EXPECT_EQ(DeleteMetaFile(hmf), TRUE);
    EXPECT_EQ(PlayMetaFile(dc, hmf), FALSE) << "a deleted metafile is gone";
    EXPECT_EQ(DeleteMetaFile(hmf), FALSE);
    EXPECT_EQ(DeleteDC(dc), TRUE);
    EXPECT_EQ(DeleteDC(dc), FALSE);
    EXPECT_EQ(DeleteDC(sdc), TRUE);
}

TEST_F(Win16Metafile, HandlesRunOutCleanly) {
    std::vector<HMETAFILE> all;
    for (;;) {
        const HMETAFILE h = GetMetaFile("C:\\PIC.WMF");
        if (h == 0) {
            break;
        }
        all.push_back(h);
        ASSERT_LE(all.size(), 4096u);
    }
    EXPECT_EQ(all.size(), 4096u) << "handles 4000h to 4FFFh";
    EXPECT_EQ(DeleteMetaFile(all.back()), TRUE);
    EXPECT_EQ(GetMetaFile("C:\\PIC.WMF"), all.back()) << "a freed handle is given again";
    for (HMETAFILE h : all) {
        DeleteMetaFile(h);
    }
}

// What a file can ask for is bounded: drawing work, the SVG's size, palettes.
TEST(MetafileBounds, WorkAndOutputStayBoundedWhateverTheFileAsks) {
    // Thousands of rectangles over a 4 x 4 picture: the play stops drawing once it has
    // drawn every pixel a thousand times, so the last, green, one is never drawn.
    Writer many;
    many.objects(2).pen(5, 0, 0).select(0).brush(0, rgb(255, 0, 0)).select(1);
    for (int i = 0; i < 10000; ++i) {
        many.rectangle(0, 0, 100, 100);
    }
    many.remove(1).brush(0, rgb(0, 255, 0)).select(1).rectangle(0, 0, 100, 100);
    auto file = load_ok(many.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 4, 4);
    EXPECT_EQ(at(im, 1, 1), 0xFF0000u);

    // Ellipses become many points in SVG: a document past 32 MB stops growing.
    Writer round;
    round.placeable(0, 0, 30000, 30000, 1440).window_org(0, 0).window_ext(30000, 30000);
    for (int i = 0; i < 6000; ++i) {
        round.ellipse(0, 0, 30000, 30000);
    }
    file = load_ok(round.bytes());
    ASSERT_TRUE(file);
    const std::string svg = mf::to_svg(*file, 2000, 2000);
    EXPECT_LT(svg.size(), size_t{33} << 20);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);

    // A palette larger than any DIB can index is cut to 256 colours; setting entries past
    // them changes nothing.
    std::vector<uint32_t> colours(300, rgb(0, 0, 255));
    Writer pal;
    pal.palette(colours).select_palette(0);
    std::vector<uint8_t> set;
    Writer::put16(set, 0), Writer::put16(set, 300);
    for (int i = 0; i < 300; ++i) {
        set.insert(set.end(), {255, 0, 0, 0});
    }
    pal.raw(0x0037, set);  // SetPaletteEntries(0, 300): red
    pal.brush(0, 0x01000000u | 5).select(1).rectangle(0, 0, 10, 10);
    pal.brush(0, 0x01000000u | 299).select(2).rectangle(10, 0, 20, 10);
    file = load_ok(pal.bytes());
    ASSERT_TRUE(file);
    const auto p = mf::render(*file, 20, 10);
    EXPECT_EQ(at(p, 4, 4), 0xFF0000u) << "index 5 was set red";
    EXPECT_EQ(at(p, 14, 4), 0x000000u) << "index 299 is past the palette: black";

    // Before a file selects a palette, an index names a colour of the default palette.
    Writer plain;
    plain.brush(0, 0x01000000u | 13).select(0).rectangle(0, 0, 10, 10);
    plain.brush(0, 0x01000000u | 19).select(1).rectangle(10, 0, 20, 10);
    plain.brush(0, 0x01000000u | 20).select(2).rectangle(20, 0, 30, 10);
    file = load_ok(plain.bytes());
    ASSERT_TRUE(file);
    gdi::png::Image d{30, 10, std::vector<gdi::Colour>(300, 0x123456)};
    mf::play(*file, d, gdi::Rect{0, 0, 30, 10});
    EXPECT_EQ(at(d, 4, 4), 0xFF0000u);
    EXPECT_EQ(at(d, 14, 4), 0xFFFFFFu) << "the last of the twenty";
    EXPECT_EQ(at(d, 24, 4), 0x000000u) << "past the twenty";
}

// The source rectangle of a bottom-up DIB counts from its lower-left corner for the DIB
// functions, from the top for a blit from a bitmap in a memory context.
TEST(MetafilePictures, DibSourceRowsCountAsEachRecordCountsThem) {
    // Two rows: red on top, blue below.
    const auto dib = Writer::dib24(1, 2, {rgb(255, 0, 0), rgb(0, 0, 255)});
    Writer w;
    w.placeable(0, 0, 20, 10, 20).window_org(0, 0).window_ext(20, 10);
    w.stretch_dib(0, 0, 10, 10, 0, 0, 1, 1, dib);       // the first row from the bottom
    w.dib_stretch_blt(10, 0, 10, 10, 0, 0, 1, 1, dib);  // the first row from the top
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 20, 10);
    EXPECT_EQ(at(im, 5, 5), 0x0000FFu);
    EXPECT_EQ(at(im, 15, 5), 0xFF0000u);
}

TEST(MetafilePictures, ExcludeClipRectAloneLeavesAHole) {
    Writer w;
    w.placeable(0, 0, 30, 30, 30).window_org(0, 0).window_ext(30, 30);
    w.brush(0, rgb(0, 0, 255)).select(0).pen(5, 0, 0).select(1);
    w.exclude_clip(10, 10, 20, 20).rectangle(0, 0, 30, 30);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 30, 30);
    EXPECT_EQ(at(im, 5, 5), 0x0000FFu);
    EXPECT_EQ(at(im, 15, 15), 0xFFFFFFu) << "the hole";
    EXPECT_EQ(at(im, 25, 15), 0x0000FFu);
}

// RestoreDC: -1 the last save, a positive number that save counted from the first (and the
// saves after it dropped), 0 or a save not made nothing.
TEST(MetafilePictures, RestoreDcCountsBackOrFromTheFirstSave) {
    auto colour_after = [](std::initializer_list<int> restores) {
        Writer w;
        w.placeable(0, 0, 10, 10, 10).window_org(0, 0).window_ext(10, 10).objects(4);
        w.pen(5, 0, 0).select(0);
        w.brush(0, rgb(255, 0, 0)).select(1).save();  // save 1: red
        w.brush(0, rgb(0, 255, 0)).select(2).save();  // save 2: green
        w.brush(0, rgb(0, 0, 255)).select(3);         // now: blue
        for (int r : restores) {
            w.restore(r);
        }
        w.rectangle(0, 0, 10, 10);
        mf::Loaded l = mf::load(w.bytes());
        EXPECT_TRUE(l);
        return at(mf::render(*l.file, 10, 10), 5, 5);
    };
    EXPECT_EQ(colour_after({}), 0x0000FFu);
    EXPECT_EQ(colour_after({-1}), 0x00FF00u);
    EXPECT_EQ(colour_after({-2}), 0xFF0000u);
    EXPECT_EQ(colour_after({1}), 0xFF0000u);
    EXPECT_EQ(colour_after({2}), 0x00FF00u);
    EXPECT_EQ(colour_after({1, -1}), 0xFF0000u) << "restoring save 1 dropped save 2";
    EXPECT_EQ(colour_after({0}), 0x0000FFu);
    EXPECT_EQ(colour_after({3}), 0x0000FFu);
    EXPECT_EQ(colour_after({-3}), 0x0000FFu);
}

TEST(MetafilePictures, SetPaletteEntriesChangesTheEntriesItNames) {
    Writer w;
    w.placeable(0, 0, 20, 10, 10).window_org(0, 0).window_ext(20, 10).objects(4);
    w.palette({rgb(0, 0, 255), rgb(0, 0, 255), rgb(0, 0, 255)}).select_palette(0);
    w.rec(0x0037, {1, 1, 0x00FF, 0x0000});  // SetPaletteEntries(1, 1, {red})
    w.pen(5, 0, 0).select(1);
    w.brush(0, 0x01000000u | 1).select(2).rectangle(0, 0, 10, 10);
    w.brush(0, 0x01000000u | 2).select(3).rectangle(10, 0, 20, 10);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 20, 10);
    EXPECT_EQ(at(im, 5, 5), 0xFF0000u);
    EXPECT_EQ(at(im, 15, 5), 0x0000FFu);
}

TEST(MetafilePictures, BlitsWithoutABitmapAndWithPaletteColours) {
    Writer w;
    w.placeable(0, 0, 30, 10, 10).window_org(0, 0).window_ext(30, 10).objects(4);
    // DIBBITBLT of the form with no bitmap: PATCOPY paints the brush.
    w.brush(0, rgb(0, 128, 0)).select(0).dib_bit_blt_no_bitmap(0, 0, 10, 10, 0x00F00021);
    // STRETCHDIB with DIB_PAL_COLORS: the colour table holds indices into the palette.
    w.palette({rgb(255, 0, 0), rgb(0, 0, 255)}).select_palette(1);
    const std::vector<uint8_t> rows = {0x00, 0x80};  // top row index 0, bottom left index 1
    w.stretch_dib(10, 0, 20, 10, 0, 0, 1, 2, Writer::dib1_indexed(1, 2, 0, 1, rows), 0x00CC0020, 1);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    mf::PlayStats stats;
    const auto im = mf::render(*file, 30, 10, 1, gdi::colour::kWhite, &stats);
    EXPECT_EQ(stats.skipped, 0);
    EXPECT_EQ(at(im, 5, 5), 0x008000u);
    EXPECT_EQ(at(im, 20, 2), 0xFF0000u) << "palette entry 0";
    EXPECT_EQ(at(im, 20, 7), 0x0000FFu) << "palette entry 1";
}

TEST(MetafilePictures, ShapesKeepEachOfTheirFourSides) {
    // Sides all different, so a side read from another's parameter shows.
    const std::vector<std::pair<const char*, std::function<void(Writer&)>>> shapes = {
        {"rectangle", [](Writer& w) { w.rectangle(10, 40, 90, 60); }},
        {"round rect", [](Writer& w) { w.round_rect(10, 40, 90, 60, 4, 4); }},
        {"ellipse", [](Writer& w) { w.ellipse(10, 40, 90, 60); }},
    };
    for (const auto& [name, draw] : shapes) {
        Writer w;
        w.placeable(0, 0, 100, 100, 100).window_org(0, 0).window_ext(100, 100);
        w.brush(0, rgb(255, 0, 0)).select(0).pen(5, 0, 0).select(1);
        draw(w);
        auto file = load_ok(w.bytes());
        ASSERT_TRUE(file);
        const gdi::png::Image im = mf::render(*file, 100, 100);
        EXPECT_EQ(at(im, 50, 50), 0xFF0000u) << name;
        for (auto [x, y] : {std::pair{50, 30}, {50, 70}, {5, 50}, {95, 50}}) {
            EXPECT_EQ(at(im, x, y), 0xFFFFFFu) << name << " at " << x << "," << y;
        }
    }
}

TEST(MetafileSvg, AnInchIsAnInchInEveryFixedMappingMode) {
    // Modes 2 to 6 and their units an inch; y runs up from the window's origin.
    const std::pair<int, int> modes[] = {{2, 254}, {3, 2540}, {4, 100}, {5, 1000}, {6, 1440}};
    auto svg_of = [](int mode, int inch) {
        Writer w;
        w.placeable(0, 0, 1000, 1000, 1000).map_mode(mode).window_org(0, 0);
        w.brush(0, rgb(255, 0, 0)).select(0).pen(5, 0, 0).select(1);
        w.rectangle(0, 0, inch, -inch / 2);
        auto file = load_ok(w.bytes());
        return file ? mf::to_svg(*file, 1000, 1000) : std::string();
    };
    const std::string want = svg_of(modes[0].first, modes[0].second);
    EXPECT_NE(want.find("L1000 500L"), std::string::npos) << want;
    for (const auto& [mode, inch] : modes) {
        EXPECT_EQ(svg_of(mode, inch), want) << "mode " << mode;
    }
}

TEST(MetafileSvg, ExtTextOutPlacesEachCharacterByItsAdvance) {
    // The advances follow the text padded to whole words: an odd length shows a misread.
    const struct {
        std::string text;
        std::initializer_list<int> dx;
        const char* xs;
    } cases[] = {{"abc", {100, 200, 300}, "x=\"10 110 310\""}, {"ab", {100, 200}, "x=\"10 110\""}};
    for (const auto& c : cases) {
        Writer w;
        w.placeable(0, 0, 1000, 1000, 1000).window_org(0, 0).window_ext(1000, 1000);
        w.ext_text_out(10, 500, 0, {}, c.text, c.dx);
        auto file = load_ok(w.bytes());
        ASSERT_TRUE(file);
        const std::string svg = mf::to_svg(*file, 1000, 1000);
        EXPECT_NE(svg.find(c.xs), std::string::npos) << c.text << "\n" << svg;
    }
}

TEST(MetafilePictures, OffsetClipAndABackToTextMappingModeMoveTheDrawing) {
    auto red_at = [](const std::function<void(Writer&)>& setup, int x, int y) {
        Writer w;
        w.placeable(0, 0, 100, 100, 100).window_org(0, 0).window_ext(100, 100);
        w.brush(0, rgb(255, 0, 0)).select(0).pen(5, 0, 0).select(1);
        setup(w);
        w.rectangle(10, 10, 90, 90);
        auto file = load_ok(w.bytes());
        return file && at(mf::render(*file, 100, 100), x, y) == 0xFF0000u;
    };
    // The clip (0, 0)-(50, 50) moved 40 right and 10 down.
    auto offset_clip = [](Writer& w) { w.intersect_clip(0, 0, 50, 50).rec(0x0220, {10, 40}); };
    EXPECT_TRUE(red_at(offset_clip, 85, 15));
    EXPECT_FALSE(red_at(offset_clip, 85, 65));
    EXPECT_FALSE(red_at(offset_clip, 20, 20));
    // Back to MM_TEXT after hundredths of an inch: y runs down again.
    auto back_to_text = [](Writer& w) { w.map_mode(4).map_mode(1); };
    EXPECT_TRUE(red_at(back_to_text, 50, 50));
}

TEST(MetafilePictures, ABlitTakesItsSourceAcrossAndDownApart) {
    // Red, green on top; blue, yellow below. One source pixel each, across or down.
    const auto dib =
        Writer::dib24(2, 2, {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 0)});
    Writer w;
    w.placeable(0, 0, 20, 10, 20).window_org(0, 0).window_ext(20, 10);
    w.dib_stretch_blt(0, 0, 10, 10, 1, 0, 1, 1, dib);
    w.dib_stretch_blt(10, 0, 10, 10, 0, 1, 1, 1, dib);
    auto file = load_ok(w.bytes());
    ASSERT_TRUE(file);
    const auto im = mf::render(*file, 20, 10);
    EXPECT_EQ(at(im, 5, 5), 0x00FF00u);
    EXPECT_EQ(at(im, 15, 5), 0x0000FFu);
}

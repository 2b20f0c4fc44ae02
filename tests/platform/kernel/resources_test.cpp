// The compiled resources of the program, read back through the platform's resource calls,
// and the resource reader's handling of damaged images.
#include "platform/kernel/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/host/system.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/modules.h"
#include "platform/user/icons.h"
#include "platform/user/user.h"
#include "src/resources/embedded.h"
#include "src/resources/stf_ids.h"
#include "tests/support/res_builder.h"

namespace {

using platform::resources::DialogTemplate;
using platform::resources::ResId;
using platform::resources::Resource;
using test_support::ResBuilder;

// A vector copy of the embedded image, from which a test can cut prefixes.
std::vector<unsigned char> real_image() {
    return {clipsetup_res, clipsetup_res + clipsetup_res_size};
}

// Each test starts from a fresh system with the real compiled image registered as the program's
// resources; a test that needs another image swaps it in through use().
class ResourcesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::reset_system();
        inst_ = platform::modules::register_program("SETUP", "D:\\SETUP.EXE", clipsetup_res,
                                                    clipsetup_res_size);
    }
    void TearDown() override { platform::reset_system(); }

    // Installs an image as the program's resources; the image must outlive the test.
    void use(std::vector<unsigned char> image) {
        image_ = std::move(image);
        // The module is given a pointer into image_, not a vector of its own. Keeping the bytes in
        // a member keeps them in place until TearDown has reset the system, which runs before the
        // fixture's members are destroyed.
        platform::modules::set_resources(inst_, image_.data(), image_.size());
    }

    // Reads a string as the program would, and on every call checks that the returned count equals
    // the text's length. The size may not exceed the 400 bytes of the local buffer. A missing
    // string comes back as "".
    std::string load(UINT id, INT16 size = 400) {
        char buf[400];
        INT16 n = LoadString(inst_, id, buf, size);
        EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf)) << "string " << id;
        return buf;
    }

    HINSTANCE inst_ = 0;
    std::vector<unsigned char> image_;
};

struct StringCase {
    UINT id;
    const char* text;
};

// Written here independently of the resource script, so that a wrong escape in the
// script shows up as a difference.
const StringCase kStrings[] = {
    {1, "Error registering window class"},
    {2, "Window creation failed!"},
    {22, "Cannot find resource string"},
    {23, "Resource string too long"},
    {24, "Clipart Installation"},
    {28, "Installation not complete. Installation exiting..."},
    {30, "There was an error in the installation.  Installation exiting..."},
    {31, "Could not create Clipart directory. Check the path or rights."},
    {32, "Clipart directory is not writeable. Change the rights."},
    {34, "Bad section on distribution disk."},
    {35, "Insufficient Diskspace. Clipart requires 3MB for Full install. Free up diskspace."},
    {36, "Files Not Properly Installed!"},
    {37, "Directory exists. Add clipart to it? "},
    {42, "c:\\clipart"},
    {64, "15"},
    {68, "clipart.inf"},
    {74, "Are you sure you want to Cancel the Installation?"},
    {86, "qxbrowse.exe"},
    {252, "clip300.inf"},
    {253, "clip200.inf"},
    {254, "clip500.inf"},
    {255, "server"},
    {256, "CLIPART"},
    {258, "QXPRO\\protocol\\StdFileEditing"},
    {262, "Installation complete.\nStart Ondrix Browser?"},
    {263, "Couldn't start Ondrix Browser"},
    {265, "The install program has detected that Windows SMARTDrive (smartdrv.exe) "},
    {266, "is not loaded.  SMARTDrive speeds up installation of files from the floppy "},
    {267, "considerably.  Do you wish to proceed with the install anyway?"},
};

// Checks both directions: each expected text is read through LoadString, then the raw image is
// searched for ids that are not in the list.
TEST_F(ResourcesTest, CompiledStringTableHoldsExactlyTheProgramsTexts) {
    std::set<UINT> expected_ids;
    for (const auto& c : kStrings) {
        EXPECT_EQ(load(c.id), c.text) << "string " << c.id;
        expected_ids.insert(c.id);
    }
    // No string beyond those: every non-empty slot of every block is one of them.
    std::vector<Resource> entries;
    ASSERT_TRUE(platform::resources::parse(clipsetup_res, clipsetup_res_size, entries));
    std::set<UINT> found_ids;
    for (const auto& res : entries) {
        // Type 6 is the string table. Other resources in the image are skipped, as their names are
        // not block numbers.
        if (!res.type.is_ordinal || res.type.ordinal != 6) {
            continue;
        }
        for (UINT i = 0; i < 16; ++i) {
            // Strings are stored in blocks of sixteen, and block n starts at id (n - 1) * 16.
            // Block 2 starts at 16, so its slot 8 is string 24.
            UINT id = (res.name.ordinal - 1u) * 16 + i;
            std::u16string s;
            // A block stores all sixteen slots, the unused ones with length zero, so finding a
            // slot is not enough: it must also hold text.
            if (platform::resources::find_string(entries, id, s) && !s.empty()) {
                found_ids.insert(id);
            }
        }
    }
    EXPECT_EQ(found_ids, expected_ids);
}

TEST_F(ResourcesTest, LoadStringCutsAtTheBufferAndCountsWhatItCopied) {
    // Starts from the real image and adds two strings to it, so string 24 and the other resources
    // remain available. The byte 0x80 is the euro sign, whose UTF-16 value lies above 255, so a
    // plain narrowing of each unit would lose it.
    use(ResBuilder(clipsetup_res, clipsetup_res_size)
            .string(5, "")
            .string(6, "d\xE9j\xE0 \x80")  // Windows-1252 survives the UTF-16 round trip
            .build());
    struct Case {
        UINT id;
        INT16 size;
        const char* text;
    };
    const Case cases[] = {
        {24, 400, "Clipart Installation"},  // 20 characters
        {24, 21, "Clipart Installation"},   // exactly fits
        {24, 20, "Clipart Installatio"},    // one short: cut, count 19
        {24, 8, "Clipart"},
        {24, 1, ""},
        {3, 400, ""},  // no such string
        {5, 400, ""},  // empty counts as missing
        {6, 400, "d\xE9j\xE0 \x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.id, c.size), c.text) << "string " << c.id << " size " << c.size;
    }
    // The builder kept the image's other resources.
    DialogTemplate t;
    // Adding strings must leave the dialog and the icon group findable.
    EXPECT_TRUE(platform::resources::find_dialog(inst_, "ASKPATH", t));
    EXPECT_NE(LoadIcon(inst_, "_QTV_STF"), 0);
}

TEST_F(ResourcesTest, LoadStringWithoutRoomOrModuleWritesNothing) {
    // Zero and negative sizes leave no room for a terminator, so the buffer must keep its old
    // text.
    for (INT16 size : {INT16{0}, INT16{-1}}) {
        char buf[4] = "xyz";
        EXPECT_EQ(LoadString(inst_, 24, buf, size), 0);
        EXPECT_STREQ(buf, "xyz");
    }
    char buf[8] = "xyz";
    // Here there is room but no such module: the result is still 0, while the buffer is ended at
    // its first byte so that the caller doesn't read stale text.
    EXPECT_EQ(LoadString(0x7777, 24, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LoadString(inst_, 24, nullptr, 8), 0);
}

TEST_F(ResourcesTest, AskPathTemplateHasTheSixControls) {
    DialogTemplate t;
    // The name is given in lower case on purpose, as resource names are matched without regard to
    // case.
    ASSERT_TRUE(platform::resources::find_dialog(inst_, "askpath", t));
    EXPECT_EQ(t.style, 0x80C80080u);
    EXPECT_EQ(t.ex_style, 0u);
    EXPECT_EQ((std::vector<INT16>{t.x, t.y, t.cx, t.cy}), (std::vector<INT16>{7, 18, 212, 140}));
    EXPECT_EQ(t.caption, "Ondrix Installation");
    EXPECT_TRUE(t.menu.is_ordinal);
    // Ordinal 0 stands for no menu, and the empty class name below for the default dialog class.
    EXPECT_EQ(t.menu.ordinal, 0);
    EXPECT_EQ(t.class_name, "");
    EXPECT_FALSE(t.has_font);

    struct Item {
        INT16 id;
        WORD atom;
        const char* cls;
        const char* text;
        INT16 x, y, cx, cy;
        DWORD style;
    };
    // In template order, which is also the order of creation and of tabbing, so the comparison
    // goes by position and not by id. The static texts share the id -1 and could not be told apart
    // by it anyway.
    const Item expected[] = {
        {1, 0x80, "Button", "OK", 54, 119, 24, 14, 0x50010001},
        {2, 0x80, "Button", "Cancel", 123, 119, 29, 14, 0x50010000},
        {-1, 0x82, "Static", "Ondrix Installation", 17, 12, 180, 96, 0x50000007},
        {-1, 0x82, "Static", " Enter the Path: ", 21, 7, 52, 8, 0x50020000},
        {IDC_PATHNAME, 0x81, "Edit", "", 24, 53, 164, 12, 0x50810080},
        {-1, 0x82, "Static", "&Path Name", 26, 41, 35, 8, 0x50020000},
    };
    ASSERT_EQ(t.items.size(), std::size(expected));
    for (size_t i = 0; i < t.items.size(); ++i) {
        const auto& got = t.items[i];
        const auto& want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.class_atom, want.atom);
        EXPECT_EQ(got.class_name, want.cls);
        // A control's text may also be given as an ordinal, as for an icon. Here every control
        // must have real text, if only an empty one.
        EXPECT_FALSE(got.text_is_ordinal);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ((std::vector<INT16>{got.x, got.y, got.cx, got.cy}),
                  (std::vector<INT16>{want.x, want.y, want.cx, want.cy}));
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.ex_style, 0u);
        EXPECT_TRUE(got.creation_data.empty());
    }
    EXPECT_FALSE(platform::resources::find_dialog(inst_, "NOSUCH", t));
}

TEST_F(ResourcesTest, IconGroupHoldsOneImageWithId1) {
    // An icon is stored in two parts: a group that lists the images with their sizes and ids, and
    // one RT_ICON resource for each image. The test follows the link from the first to the second.
    HRSRC group = FindResource(inst_, "_QTV_STF", RT_GROUP_ICON);
    ASSERT_NE(group, 0);
    HGLOBAL data = LoadResource(inst_, group);
    auto* bytes = static_cast<const unsigned char*>(LockResource(data));
    ASSERT_NE(bytes, nullptr);
    std::vector<platform::resources::IconEntry> entries;
    ASSERT_TRUE(
        platform::resources::parse_icon_group(bytes, SizeofResource(inst_, group), entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 1);
    EXPECT_EQ(entries[0].width, 32);
    EXPECT_EQ(entries[0].height, 32);
    EXPECT_EQ(entries[0].bit_count, 4);
    HRSRC image = FindResource(inst_, MAKEINTRESOURCE(1), RT_ICON);
    ASSERT_NE(image, 0);
    // The size written in the group entry must agree with the image resource it points to.
    EXPECT_EQ(SizeofResource(inst_, image), entries[0].bytes);
    // FALSE is the success result of FreeResource.
    EXPECT_EQ(FreeResource(data), FALSE);

    HICON icon = LoadIcon(inst_, "_qtv_stf");
    ASSERT_NE(icon, 0);
    // Loading the same icon again, in whatever case, gives the same handle.
    EXPECT_EQ(LoadIcon(inst_, "_QTV_STF"), icon);
    platform::resources::IconImage view;
    ASSERT_TRUE(platform::user::icon_image(icon, view));
    EXPECT_EQ(view.resource_id, 1);
    EXPECT_EQ(view.size, entries[0].bytes);
    ASSERT_GE(view.size, 40u);
    EXPECT_EQ(view.data[0], 40);  // the image opens with its bitmap header
    // One destroy is enough even though the icon was loaded twice: the second is refused and the
    // handle no longer shows an image.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(platform::user::icon_image(icon, view));

    EXPECT_EQ(LoadIcon(inst_, MAKEINTRESOURCE(99)), 0);
    EXPECT_EQ(LoadIcon(0x7777, "_QTV_STF"), 0);
}

// An icon dies with the resources it was taken from, as Windows frees it with its module:
// after the program's resources are loaded again its old handle shows nothing.
TEST_F(ResourcesTest, IconGoesStaleWithItsModulesResources) {
    HICON icon = LoadIcon(inst_, "_QTV_STF");
    ASSERT_NE(icon, 0);
    platform::resources::IconImage view;
    ASSERT_TRUE(platform::user::icon_image(icon, view));
    // The bytes are the very same ones, so it is the act of setting resources, not a change of
    // content, that ends the old handle.
    platform::modules::set_resources(inst_, clipsetup_res, clipsetup_res_size);
    EXPECT_FALSE(platform::user::icon_image(icon, view));
    HICON again = LoadIcon(inst_, "_QTV_STF");
    ASSERT_NE(again, 0);
    EXPECT_TRUE(platform::user::icon_image(again, view));
    EXPECT_EQ(view.resource_id, 1);
}

// A group's image for the 32x32 display: its first 32x32 entry, whatever comes before it;
// without one, the first entry whose image the module holds.
TEST_F(ResourcesTest, IconTakesTheGroupsFirst32x32ImageElseTheFirstThatExists) {
    // Builds an icon group by hand: a six-byte header with the image count at offset 4, then a
    // 14-byte entry for each size. Width and height take one byte each, the stated image size is 4
    // bytes, and ids count up from first_id.
    auto group = [](std::vector<std::pair<int, int>> sizes, WORD first_id) {
        std::vector<unsigned char> g = {0, 0, 1, 0, static_cast<unsigned char>(sizes.size()), 0};
        WORD id = first_id;
        for (auto [w, h] : sizes) {
            std::vector<unsigned char> e = {static_cast<unsigned char>(w),
                                            static_cast<unsigned char>(h),
                                            16,
                                            0,
                                            1,
                                            0,
                                            4,
                                            0,
                                            4,
                                            0,
                                            0,
                                            0,
                                            static_cast<unsigned char>(id++),
                                            0};
            g.insert(g.end(), e.begin(), e.end());
        }
        return g;
    };
    // The ids run from 11 to 16 in the order given, so the first exact 32x32 entry is 15. The
    // entries before it each miss in width, height or both, which a test of one side only would
    // let through; 16 shows that the first match wins.
    ResBuilder res;
    res.resource(ResId::of(WORD{14}), ResId::of("SIZES"),
                 group({{32, 16}, {16, 16}, {31, 32}, {33, 32}, {32, 32}, {32, 32}}, 11));
    // The first image of this group is missing: the second is taken.
    res.resource(ResId::of(WORD{14}), ResId::of("NO32"), group({{16, 16}, {48, 48}}, 30));
    // Id 30 is left out, so the 16x16 entry of NO32 points at nothing and 31 has to be taken. Each
    // image's first byte repeats its id, which lets the test check that the data belongs to the
    // chosen entry.
    for (WORD id : {11, 12, 13, 14, 15, 16, 31}) {
        res.resource(ResId::of(WORD{3}), ResId::of(id), {static_cast<unsigned char>(id), 0, 0, 0});
    }
    use(res.build());
    platform::resources::IconImage view;
    HICON sizes = LoadIcon(inst_, "SIZES");
    ASSERT_TRUE(platform::user::icon_image(sizes, view));
    EXPECT_EQ(view.resource_id, 15);
    EXPECT_EQ(view.width, 32);
    EXPECT_EQ(view.data[0], 15);
    HICON no32 = LoadIcon(inst_, "NO32");
    ASSERT_TRUE(platform::user::icon_image(no32, view));
    EXPECT_EQ(view.resource_id, 31);
    EXPECT_NE(sizes, no32);
}

TEST_F(ResourcesTest, SystemArrowIsTheOnlyCursor) {
    HCURSOR arrow = LoadCursor(0, IDC_ARROW);
    EXPECT_NE(arrow, 0);
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
    // The arrow belongs to the system, so it is found only with module 0 and not through the
    // program's own instance.
    EXPECT_EQ(LoadCursor(inst_, IDC_ARROW), 0);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
}

TEST_F(ResourcesTest, ResourceDataIsAPrivateCopyReleasedByItsLastFree) {
    HRSRC dlg = FindResource(inst_, "ASKPATH", RT_DIALOG);
    ASSERT_NE(dlg, 0);
    // Nothing has type 99, so this lookup fails whatever the name.
    EXPECT_EQ(FindResource(inst_, "#5", MAKEINTRESOURCE(99)), 0);
    EXPECT_EQ(FindResource(inst_, "askpath", "#5"), dlg);  // "#n" names ordinal n
    EXPECT_EQ(LoadResource(0x7777, dlg), 0);
    HGLOBAL a = LoadResource(inst_, dlg);
    HGLOBAL b = LoadResource(inst_, dlg);
    ASSERT_NE(a, 0);
    // A second load gives the same handle and raises its count, so two frees are needed below.
    EXPECT_EQ(a, b);
    auto* p = static_cast<unsigned char*>(LockResource(a));
    ASSERT_NE(p, nullptr);
    p[0] ^= 0xFF;  // writable, and the module's own resources stay as they were
    DialogTemplate t;
    // The byte flipped above is the first of the dialog's style. The style read again from the
    // module must be unchanged, which shows that the lock gave out a copy.
    EXPECT_TRUE(platform::resources::find_dialog(inst_, "ASKPATH", t));
    EXPECT_EQ(t.style, 0x80C80080u);

    EXPECT_EQ(FreeResource(a), FALSE);
    EXPECT_NE(LockResource(a), nullptr);  // still loaded once
    EXPECT_EQ(FreeResource(a), FALSE);
    EXPECT_EQ(LockResource(a), nullptr);
    // The count is already at zero, so this third free fails, and failure is any value other than
    // FALSE.
    EXPECT_NE(FreeResource(a), FALSE);

    // Handles are reused round their range: a long run of loads never yields 0.
    for (int i = 0; i < 20000; ++i) {
        HGLOBAL h = LoadResource(inst_, dlg);
        ASSERT_GE(h, 0xC000) << "load " << i;
        ASSERT_EQ(FreeResource(h), FALSE);
    }

    // New resources make the handles into the old ones meaningless.
    HGLOBAL c = LoadResource(inst_, dlg);
    use(ResBuilder(clipsetup_res, clipsetup_res_size).build());
    EXPECT_EQ(LockResource(c), nullptr);
    // Handles from FindResource lose their meaning too, not just those from LoadResource.
    EXPECT_EQ(SizeofResource(inst_, dlg), 0u);
}

// Little-endian writers for hand-made images.
void put16(std::vector<unsigned char>& v, WORD w) {
    v.push_back(static_cast<unsigned char>(w));
    v.push_back(static_cast<unsigned char>(w >> 8));
}
void put32(std::vector<unsigned char>& v, DWORD d) {
    // The low word goes first, so that with put16 all four bytes come out in little-endian order.
    put16(v, static_cast<WORD>(d));
    put16(v, static_cast<WORD>(d >> 16));
}
// Overwrites four bytes in place, unlike the writers above, which append. The vector must already
// reach at + 4.
void set32(std::vector<unsigned char>& v, size_t at, DWORD d) {
    for (int i = 0; i < 4; ++i) {
        v[at + i] = static_cast<unsigned char>(d >> (8 * i));
    }
}

// Images are parsed from a heap block of exactly their size, so that a read past the
// end is caught by the address sanitizer rather than landing in neighbouring bytes.
std::unique_ptr<unsigned char[]> exact_copy(const std::vector<unsigned char>& v) {
    auto block = std::make_unique<unsigned char[]>(v.size());
    std::copy(v.begin(), v.end(), block.get());
    return block;
}

// Tells whether the reader accepts the image. Whatever entries it returns, even from an image it
// refuses, must point wholly inside the block; the end may touch the block's end, as an entry can
// be empty or the last.
bool parses(const std::vector<unsigned char>& image) {
    auto block = exact_copy(image);
    std::vector<Resource> entries;
    bool ok = platform::resources::parse(block.get(), image.size(), entries);
    for (const auto& e : entries) {
        EXPECT_GE(e.data, block.get());
        EXPECT_LE(e.data + e.size, block.get() + image.size());
    }
    return ok;
}

TEST(ResourceReader, RejectsDamagedImages) {
    // A small valid image with a leading empty entry and one string block. Each case below damages
    // a copy of it in one place, so a refusal can be put down to that damage.
    const std::vector<unsigned char> good = ResBuilder().string(1, "one").build();
    ASSERT_TRUE(parses(good));
    const size_t second = 32;  // the entry after the leading empty one
    struct Case {
        const char* what;
        std::vector<unsigned char> image;
    };
    std::vector<Case> cases;
    // Applies one change to a fresh copy of the good image and stores it under its description.
    auto with = [&](const char* what, auto change) {
        std::vector<unsigned char> v = good;
        change(v);
        cases.push_back({what, v});
    };
    cases.push_back({"empty", {}});
    // Takes away the first 32 bytes, so the file begins directly with the string block.
    with("no leading empty entry", [&](auto& v) { v.erase(v.begin(), v.begin() + second); });
    // An entry opens with its data size at offset 0 and its header size at offset 4, both four
    // bytes wide. The cases below overwrite these fields.
    with("leading entry with data", [](auto& v) { set32(v, 0, 4); });
    with("header size below its fields", [&](auto& v) { set32(v, second + 4, 4); });
    // Close to the top of 32 bits on purpose: added to the entry's offset of 32 it wraps to 16, so
    // a check that sums in 32 bits would take it for a valid position.
    with("header size past the end", [&](auto& v) { set32(v, second + 4, 0xFFFFFFF0); });
    with("data size past the end", [&](auto& v) { set32(v, second, 0xFFFFFFF0); });
    // With ordinals for type and name the entry's header is 32 bytes, so size - second - 32 bytes
    // remain for data. Subtracting 31 asks for just one more than that.
    with("data size one past the end", [&](auto& v) { set32(v, second, v.size() - second - 31); });
    // The two size fields take 8 of these 12 bytes, which leaves room for an ordinal type but none
    // for the name.
    with("header too short for its ids", [&](auto& v) { set32(v, second + 4, 12); });
    with("type name without terminator", [&](auto& v) {
        // A header that is all name characters up to its declared end.
        std::vector<unsigned char> tail;
        // Two size fields and four characters of two bytes each make exactly the declared 16
        // bytes. A reader that looks for the terminator without minding the header's end would run
        // off the block.
        put32(tail, 0);
        put32(tail, 16);
        for (int i = 0; i < 4; ++i) {
            put16(tail, 'A');
        }
        v.resize(second);
        v.insert(v.end(), tail.begin(), tail.end());
    });
    with("trailing bytes shorter than a header", [](auto& v) { v.push_back(0); });
    for (const auto& c : cases) {
        EXPECT_FALSE(parses(c.image)) << c.what;
    }
}

TEST(ResourceReader, EveryPrefixOfTheRealImageIsReadSafely) {
    const std::vector<unsigned char> image = real_image();
    size_t accepted = 0;
    for (size_t n = 0; n <= image.size(); ++n) {
        // Counts the prefixes that are accepted. The check for reads outside the data lies in
        // parses(), which gives each prefix a block of its own length.
        accepted += parses({image.begin(), image.begin() + n});
    }
    // Only cuts at entry boundaries leave a valid file.
    EXPECT_GT(accepted, 1u);
    EXPECT_LT(accepted, 16u);
}

TEST(ResourceReader, DialogTemplateMustBeCompleteAndClassic) {
    std::vector<Resource> entries;
    ASSERT_TRUE(platform::resources::parse(clipsetup_res, clipsetup_res_size, entries));
    const Resource* res = platform::resources::find(entries, RT_DIALOG, "ASKPATH");
    ASSERT_NE(res, nullptr);
    // Just the dialog's own bytes, cut out of the image so that they can be shortened and altered.
    const std::vector<unsigned char> good(res->data, res->data + res->size);
    auto parse_copy = [](const std::vector<unsigned char>& v) {
        auto block = exact_copy(v);
        DialogTemplate t;
        return platform::resources::parse_dialog(block.get(), v.size(), t);
    };
    EXPECT_TRUE(parse_copy(good));
    // Every strict prefix must fail, including one that lacks only the last byte, so the reader
    // may not accept a template whose final control is incomplete.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(parse_copy({good.begin(), good.begin() + n})) << "cut at " << n;
    }
    std::vector<unsigned char> more_items = good;
    // Style and extended style take the first eight bytes, so the item count starts at offset 8.
    more_items[8] = 7;  // seven items promised, six present
    EXPECT_FALSE(parse_copy(more_items));
    std::vector<unsigned char> long_data = good;
    // A control ends with the size of its creation data. For the last control that word closes the
    // template, so any size above zero points past the end.
    long_data[long_data.size() - 2] = 16;  // the last control claims 16 bytes of creation data
    EXPECT_FALSE(parse_copy(long_data));
    std::vector<unsigned char> extended = good;
    // Stored low word first, this puts 1 and then 0xFFFF at the start, the mark of an extended
    // template. Its layout differs, so it must be refused rather than read as a classic one with
    // an odd style.
    set32(extended, 0, 0xFFFF0001);
    EXPECT_FALSE(parse_copy(extended));

    // A font entry is read when the style announces one.
    std::vector<unsigned char> font;
    // The style differs from the program's own dialog in one bit, 0x40, and that bit is what makes
    // the reader expect a font after the caption.
    put32(font, 0x80C800C0);
    put32(font, 0);
    put16(font, 0);  // no items
    // The four words are x, y, width and height.
    for (int i = 0; i < 4; ++i) {
        put16(font, 10);
    }
    put16(font, 0);  // menu
    put16(font, 0);  // class
    put16(font, 'T');
    put16(font, 0);
    // The point size comes first, then the font's name as a terminated string.
    put16(font, 8);
    for (char c : std::string("Sans")) {
        put16(font, c);
    }
    put16(font, 0);
    DialogTemplate t;
    ASSERT_TRUE(platform::resources::parse_dialog(font.data(), font.size(), t));
    EXPECT_TRUE(t.has_font);
    EXPECT_EQ(t.font_points, 8);
    EXPECT_EQ(t.font_name, "Sans");
    EXPECT_EQ(t.caption, "T");
    // The last two bytes are the terminator of the font's name; without it the name has no end
    // within the template.
    EXPECT_FALSE(parse_copy({font.begin(), font.end() - 2}));
}

TEST_F(ResourcesTest, DamagedStringBlockAndIconGroupCountAsMissing) {
    // Block 1 covers ids 0 to 15, so the second slot is string 1. Its stated length of 50
    // characters reaches far beyond the four bytes that follow.
    std::vector<unsigned char> block;
    put16(block, 0);   // string 0: empty
    put16(block, 50);  // string 1: 50 characters promised, two present
    put16(block, 'a');
    put16(block, 'b');
    std::vector<unsigned char> group;
    put16(group, 0);
    put16(group, 1);
    // The single entry below is complete, so only the count is wrong. The whole group must be
    // refused, not used for the one image it does describe.
    put16(group, 2);  // two images promised, one entry present
    group.insert(group.end(), {32, 32, 16, 0});
    put16(group, 1);
    put16(group, 4);
    put32(group, 744);
    put16(group, 1);
    std::vector<unsigned char> orphan(group.begin(), group.end());
    // With the count lowered to 1 the group itself is well formed; loading fails only because the
    // image it names is absent.
    orphan[4] = 1;       // one image, which the file does not hold
    orphan.back() = 42;  // its id, low byte
    use(ResBuilder()
            .resource(ResId::of(WORD{6}), ResId::of(WORD{1}), block)
            .resource(ResId::of(WORD{14}), ResId::of("BROKEN"), group)
            .resource(ResId::of(WORD{14}), ResId::of("ORPHAN"), orphan)
            .build());
    // A damaged block is treated as a missing string, so the program sees an empty text and a
    // count of 0.
    EXPECT_EQ(load(1), "");
    EXPECT_EQ(LoadIcon(inst_, "BROKEN"), 0);
    EXPECT_EQ(LoadIcon(inst_, "ORPHAN"), 0);

    // An image that is not a resource file leaves the module with no resources at all.
    use({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(load(24), "");
    EXPECT_EQ(FindResource(inst_, "ASKPATH", RT_DIALOG), 0);
}

}  // namespace

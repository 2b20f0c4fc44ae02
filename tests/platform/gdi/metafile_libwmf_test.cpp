// Our metafile pictures held to a renderer no one here wrote: Debian's libwmf. Each case of
// the table is drawn by us and by libwmf (wmf2gd, or wmf2svg drawn by librsvg's
// rsvg-convert where wmf2gd is at fault); and our SVG, drawn by rsvg-convert, is held to
// our own picture. The measure: both pictures trimmed to what is drawn (their
// proportions must agree within 10%), scaled to 64 x 64 and blurred (sigma 1.5 pixels), so
// that a pixel's difference of edge or anti-aliasing counts little and a missing fill or a
// shape out of place counts much; then ImageMagick's normalised root-mean-square difference
// (compare -metric RMSE), 0 for the same picture, 1 for black against white. The bound is
// set from how close the two renderers come on the cases both draw as the format says
// (docs/metafiles.md has the figures, and the record at fault wherever libwmf is wrong).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/platform/gdi/metafile_cases.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
namespace mf = platform::gdi::metafile;
using mftest::Libwmf;

namespace {

// Two renderers' pictures of one metafile come within this; different pictures of the
// table lie further apart (the test checks both).
constexpr double kBound = 0.2;
// Our SVG drawn by librsvg against our own picture: the same drawing, other glyphs.
constexpr double kSvgBound = 0.1;
// How far the trimmed pictures' proportions (width over height) may differ, as a ratio.
constexpr double kAspect = 1.1;

bool have(const char* tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string in_quotes(const fs::path& p) {
    return "'" + p.string() + "'";
}

bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// A picture made ready for the measure: trimmed to its drawing on white, scaled and
// blurred; with the proportions of the drawing.
struct Normalised {
    fs::path path;
    double aspect = 0;
};

Normalised normalised(const fs::path& picture) {
    Normalised n;
    n.path = picture.string() + ".n.png";
    const std::string flat = "convert " + in_quotes(picture) +
                             " -background white -alpha remove -alpha off -trim +repage";
    int w = 0, h = 0;
    if (std::sscanf(output_of(flat + " -format '%w %h' info:").c_str(), "%d %d", &w, &h) == 2 &&
        h > 0) {
        n.aspect = double(w) / h;
    }
    EXPECT_TRUE(sh(flat + " -resize '64x64!' -blur 0x1.5 " + in_quotes(n.path))) << picture;
    return n;
}

// The measure, or a large value when the proportions differ (or a picture is missing).
double distance(const Normalised& a, const Normalised& b) {
    if (a.aspect <= 0 || b.aspect <= 0 ||
        std::max(a.aspect / b.aspect, b.aspect / a.aspect) > kAspect) {
        return 9;
    }
    // compare prints "ABSOLUTE (NORMALISED)" on standard error.
    const std::string out = output_of("compare -metric RMSE " + in_quotes(a.path) + " " +
                                      in_quotes(b.path) + " null: 2>&1");
    const size_t open = out.find('(');
    return open == std::string::npos ? 9 : std::strtod(out.c_str() + open + 1, nullptr);
}

struct Drawn {
    std::string name;
    Normalised ours, libwmf;
};

}  // namespace

TEST(MetafileLibwmf, OurPicturesComeCloseToLibwmfs) {
    for (const char* tool : {"wmf2gd", "wmf2svg", "convert", "compare"}) {
        ASSERT_TRUE(have(tool)) << tool
                                << " is missing: tools/bootstrap.sh installs libwmf-bin "
                                   "and imagemagick";
    }
    test_support::TempDir tmp;
    std::vector<Drawn> held;
    for (const auto& c : mftest::cases()) {
        SCOPED_TRACE(c.name);
        const fs::path base = tmp.path() / c.name;
        const auto bytes = c.make().bytes();
        std::ofstream(base.string() + ".wmf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        mf::Loaded l = mf::load(bytes);
        ASSERT_TRUE(l) << l.damage.message();
        std::string error;
        ASSERT_TRUE(platform::gdi::png::write_file(base.string() + ".ours.png",
                                                   mf::render(*l.file, 240, 180, 4), error))
            << error;
        const std::string wmf = in_quotes(base.string() + ".wmf");
        ASSERT_TRUE(sh("wmf2gd -t png --maxwidth=240 --maxheight=180 --maxpect -o " +
                       in_quotes(base.string() + ".gd.png") + " " + wmf));
        // libwmf's SVG, drawn by rsvg-convert; a picture it cannot draw is far from any.
        const bool svg_drawn =
            sh("wmf2svg -o " + in_quotes(base.string() + ".svg") + " " + wmf) &&
            sh("rsvg-convert -b white -o " + in_quotes(base.string() + ".libsvg.png") + " " +
               in_quotes(base.string() + ".svg"));

        const Normalised ours = normalised(base.string() + ".ours.png");
        const Normalised gd = normalised(base.string() + ".gd.png");
        const Normalised svg = svg_drawn ? normalised(base.string() + ".libsvg.png") : Normalised{};
        const double to_gd = distance(ours, gd), to_svg = distance(ours, svg);
        std::printf("  %-26s wmf2gd %6.3f   wmf2svg %6.3f   %s\n", c.name, to_gd, to_svg,
                    c.libwmf == Libwmf::kGd    ? "held to wmf2gd"
                    : c.libwmf == Libwmf::kSvg ? "held to wmf2svg"
                                               : c.libwmf_fault);
        switch (c.libwmf) {
            case Libwmf::kGd:
                EXPECT_LE(to_gd, kBound);
                held.push_back({c.name, ours, gd});
                break;
            case Libwmf::kSvg:
                EXPECT_LE(to_svg, kBound) << "wmf2gd is not held: " << c.libwmf_fault;
                held.push_back({c.name, ours, svg});
                break;
            case Libwmf::kNeither:
                // Where libwmf is at fault its picture must really differ, or the case
                // should be held to it.
                EXPECT_GT(std::min(to_gd, to_svg), kBound)
                    << "libwmf now draws it as we do; hold the case to it";
                break;
        }
    }
    // The measure tells pictures apart: ours of one case is far from libwmf's of another.
    ASSERT_GT(held.size(), 10u);
    for (size_t i = 0; i < held.size(); ++i) {
        const Drawn& a = held[i];
        const Drawn& b = held[(i + 1) % held.size()];
        EXPECT_GT(distance(a.ours, b.libwmf), kBound) << a.name << " against " << b.name;
    }
}

// Our SVG drawn by another program (librsvg) comes as close to our own picture as two
// renderers of one drawing come (the measure above, a tighter bound); raster operations
// other than copying have no SVG form, so rop2 and dstinvert are left out.
TEST(MetafileSvg, DrawnByRsvgItIsOurPicture) {
    ASSERT_TRUE(have("rsvg-convert")) << "tools/bootstrap.sh installs librsvg2-bin";
    test_support::TempDir tmp;
    for (const auto& c : mftest::cases()) {
        if (std::string(c.name) == "rop2" || std::string(c.name) == "dstinvert") {
            continue;
        }
        SCOPED_TRACE(c.name);
        const fs::path base = tmp.path() / c.name;
        mf::Loaded l = mf::load(c.make().bytes());
        ASSERT_TRUE(l) << l.damage.message();
        std::string error;
        ASSERT_TRUE(platform::gdi::png::write_file(base.string() + ".ours.png",
                                                   mf::render(*l.file, 240, 180, 4), error))
            << error;
        std::ofstream(base.string() + ".svg") << mf::to_svg(*l.file, 240, 180);
        ASSERT_TRUE(sh("rsvg-convert -b white -o " + in_quotes(base.string() + ".rsvg.png") + " " +
                       in_quotes(base.string() + ".svg")));
        const double d = distance(normalised(base.string() + ".ours.png"),
                                  normalised(base.string() + ".rsvg.png"));
        std::printf("  %-26s %6.3f\n", c.name, d);
        EXPECT_LE(d, kSvgBound);
    }
}

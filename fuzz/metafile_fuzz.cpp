// A metafile from outside: whatever its bytes, the load ends with a metafile or with the
// damage named inside the file; a metafile plays into small pictures (supersampled too)
// and into SVG within bounded work, the same way every time, its records all counted, and
// the SVG is text an XML reader takes: no control characters, every '&' an entity.
#include <cstring>
#include <string>

#include "fuzz/fixture.h"
#include "platform/gdi/metafile.h"

namespace mf = platform::gdi::metafile;

namespace {

bool xml_safe(const std::string& svg) {
    for (size_t i = 0; i < svg.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(svg[i]);
        if (c < 0x20 && c != '\n') {
            return false;
        }
        if (c == '&') {
            static const char* const kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
            bool known = false;
            for (const char* e : kEntities) {
                known = known || svg.compare(i, std::strlen(e), e) == 0;
            }
            if (!known) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const mf::Loaded loaded = mf::load(std::span<const uint8_t>(data, size));
    if (!loaded) {
        FUZZ_CHECK(loaded.damage.offset <= size, "damage named past the end of the file");
        FUZZ_CHECK(!loaded.damage.record.empty() && !loaded.damage.reason.empty(),
                   "damage without its record or reason");
        return 0;
    }
    const mf::Metafile& file = *loaded.file;
    for (const auto& r : file.records()) {
        FUZZ_CHECK(r.offset + 6 + r.params.size() <= size, "a record past the end of the file");
    }
    FUZZ_CHECK(file.frame().bbox.width() != 0 && file.frame().bbox.height() != 0,
               "a frame with no size");

    mf::PlayStats stats;
    const auto picture = mf::render(file, 48, 36, 1, platform::gdi::colour::kWhite, &stats);
    FUZZ_CHECK(picture.width == 48 && picture.pixels.size() == 48u * 36u,
               "a picture of the wrong size");
    FUZZ_CHECK(stats.records == static_cast<int>(file.record_count()), "records not all played");
    FUZZ_CHECK(stats.skipped >= 0 && stats.skipped <= stats.records, "more skipped than played");
    FUZZ_CHECK(mf::render(file, 48, 36).pixels == picture.pixels, "two plays drew differently");
    mf::render(file, 24, 18, 2);

    const std::string svg = mf::to_svg(file, 64, 48);
    FUZZ_CHECK(svg.rfind("<?xml", 0) == 0, "the SVG has no XML declaration");
    FUZZ_CHECK(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
               "the SVG is not closed");
    FUZZ_CHECK(xml_safe(svg), "the SVG holds what XML does not allow");
    return 0;
}

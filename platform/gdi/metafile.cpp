// Loading a metafile: the header, then every record checked against its size, the file
// and the object table, so that playing it later never has to refuse anything.
#include "platform/gdi/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "platform/dos/dos.h"
#include "platform/gdi/metafile_player.h"
#include "platform/gdi/metafile_records.h"
#include "platform/win16/little_endian.h"

namespace platform::gdi::metafile {

namespace {

// This key is compared with a file's first four bytes, and a match means the placeable header
// comes before the metafile header. The three sizes below are in bytes, while the format counts
// its lengths in 16-bit words, so the code halves or doubles them wherever the two meet.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kHeaderBytes = 18;
constexpr size_t kRecordHead = 6;

// These readers do no bounds check of their own: the caller must already have proved that `at` and
// the bytes after it lie inside the span. For record parameters that proof is the fixed_words test
// in check_record.
uint16_t word_at(std::span<const uint8_t> b, size_t at) {
    return le::get16(&b[at]);
}
uint32_t dword_at(std::span<const uint8_t> b, size_t at) {
    return le::get32(&b[at]);
}
// Coordinates are signed 16-bit values, so a word of 0xFFFF reads here as -1, where word_at would
// give 65535.
int16_t short_at(std::span<const uint8_t> b, size_t at) {
    return static_cast<int16_t>(word_at(b, at));
}

Loaded refuse(size_t offset, std::string record, std::string reason) {
    Loaded l;
    l.damage = Damage{offset, std::move(record), std::move(reason)};
    return l;
}

// The words of fixed parameters each record kind needs before it can be read at all.
size_t fixed_words(uint16_t function) {
    // These minimums make the unchecked reads elsewhere valid. kExtTextOut, for one, needs 4 words
    // because variable_fits reads its count at byte 4 and its options at byte 6. When a new kind
    // is read anywhere, its entry must cover the furthest word read before variable_fits has
    // passed the record.
    switch (function) {
        case kSetBkMode:
        case kSetMapMode:
        case kSetRop2:
        case kSetRelAbs:
        case kSetPolyFillMode:
        case kSetStretchBltMode:
        case kSetTextCharExtra:
        case kRestoreDc:
        case kInvertRegion:
        case kPaintRegion:
        case kSelectClipRegion:
        case kSelectObject:
        case kSetTextAlign:
        case kResizePalette:
        case kDeleteObject:
        case kSelectPalette:
        case kPolygon:
        case kPolyline:
        case kPolyPolygon:
        case kTextOut:
            return 1;
        case kSetBkColor:
        case kSetTextColor:
        case kSetTextJustification:
        case kSetWindowOrg:
        case kSetWindowExt:
        case kSetViewportOrg:
        case kSetViewportExt:
        case kOffsetWindowOrg:
        case kOffsetViewportOrg:
        case kLineTo:
        case kMoveTo:
        case kOffsetClipRgn:
        case kFillRegion:
        case kSetMapperFlags:
        case kDibCreatePatternBrush:
        case kCreatePalette:
        case kSetPalEntries:
        case kAnimatePalette:
            return 2;
        case kCreateBrushIndirect:
            return 4;
        case kScaleWindowExt:
        case kScaleViewportExt:
        case kExcludeClipRect:
        case kIntersectClipRect:
        case kEllipse:
        case kRectangle:
        case kSetPixel:
        case kExtTextOut:
        case kFrameRegion:
            return 4;
        case kCreatePenIndirect:
        case kFloodFill:
            return 5;
        case kRoundRect:
        case kPatBlt:
        case kExtFloodFill:
            return 6;
        case kCreateFontIndirect:
            return 9;
        case kArc:
        case kPie:
        case kChord:
            return 8;
        case kDibBitBlt:
            return 8;
        case kDibStretchBlt:
        case kSetDibToDev:
            return 10;
        case kStretchDib:
            return 11;
        // A kind not listed has no minimum, so an unknown record passes with whatever parameters
        // it carries.
        default:
            return 0;
    }
}

}  // namespace

bool dib_record(uint16_t function) {
    return function == kDibBitBlt || function == kDibStretchBlt || function == kStretchDib ||
           function == kSetDibToDev || function == kDibCreatePatternBrush;
}

// Where a DIB record's bitmap starts (in words after the head); 0 when it has none (the
// blits without a source use the brush and the destination only).
size_t dib_start(uint16_t function, size_t words) {
    switch (function) {
        // With a high byte of 9, a record of exactly 9 words has no bitmap and gives 0, while a
        // longer one has its bitmap at word 8. A record of 8 words also gives 8, and variable_fits
        // then refuses it because no word is left for the bitmap.
        case kDibBitBlt:
        case kDibStretchBlt:
            // The form without a bitmap has a reserved word more before the coordinates,
            // and exactly the words the function's high byte counts.
            return words == static_cast<size_t>(function >> 8)
                       ? 0
                       : static_cast<size_t>(function >> 8) - 1;
        case kStretchDib:
            return 11;
        case kSetDibToDev:
            return 9;
        case kDibCreatePatternBrush:
            return 2;
        default:
            return 0;
    }
}

int dib_colour_use(uint16_t function, std::span<const uint8_t> p) {
    // The colour use sits at a different byte offset in each kind, and the offsets here lie within
    // the fixed_words minimum of that kind. Kinds without such a field count as having plain RGB
    // colours.
    switch (function) {
        case kDibCreatePatternBrush:
            return word_at(p, 2);
        case kStretchDib:
            return word_at(p, 4);
        case kSetDibToDev:
            return word_at(p, 0);
        default:
            return kDibRgbColors;
    }
}

namespace {

// The variable parts of a record: false, with why, when they do not fit in its words.
bool variable_fits(uint16_t function, std::span<const uint8_t> p, std::string& why) {
    // Parameters are whole words, since read_records measures a record as a word count times two,
    // so this division loses nothing.
    const size_t words = p.size() / 2;
    // Compares in words but reports in bytes. A polygon that claims 10 points needs 1 + 20 words,
    // so in a record of 15 words the message says 42 bytes against 30.
    auto need = [&](size_t w, const char* what) {
        if (w <= words) {
            return true;
        }
        why = std::to_string(w * 2) + " bytes for " + what + ", the record has " +
              std::to_string(words * 2);
        return false;
    };
    switch (function) {
        case kPolygon:
        case kPolyline:
            // One word for the count, then two words for the x and y of each point.
            return need(1 + 2 * size_t{word_at(p, 0)}, "its points");
        case kPolyPolygon: {
            const size_t n = word_at(p, 0);
            // The counts themselves must fit before the loop below reads them, because n comes
            // from the file and word_at would otherwise run past the record.
            if (!need(1 + n, "its polygon counts")) {
                return false;
            }
            size_t total = 0;
            for (size_t i = 0; i < n; ++i) {
                total += word_at(p, 2 + 2 * i);
            }
            // Two polygons of 3 and 4 points need 1 + 2 + 14 = 17 words: the number of polygons,
            // the two counts, and seven points of two words.
            return need(1 + n + 2 * total, "its points");
        }
        case kTextOut:
            // Text is padded to a whole word and followed by two words of position. Five
            // characters take 1 + 3 + 2 = 6 words.
            return need(1 + (size_t{word_at(p, 0)} + 1) / 2 + 2, "its text");
        case kExtTextOut: {
            const size_t count = word_at(p, 4);
            const uint16_t options = word_at(p, 6);
            // The four words of the rectangle are there only when an option uses it, and they push
            // the text further along. Five clipped characters need 4 + 4 + 3 = 11 words, and
            // without the rectangle 7.
            const size_t rect = (options & (kEtoOpaque | kEtoClipped)) ? 4 : 0;
            return need(4 + rect + (count + 1) / 2, "its text");
        }
        case kCreatePalette:
        case kSetPalEntries:
        case kAnimatePalette:
            // The second word is the number of entries, and each entry takes two words (four
            // bytes).
            return need(2 + 2 * size_t{word_at(p, 2)}, "its colours");
        default:
            break;
    }
    if (dib_record(function)) {
        const size_t start = dib_start(function, words);
        // A blit without a source has no bitmap to measure, and the fixed minimum has already been
        // checked.
        if (start == 0) {
            return true;
        }
        // At least one word of bitmap must exist before dib_fits is handed the remaining bytes.
        // This also keeps the subtraction in its size argument from wrapping below zero.
        if (!need(start + 1, "its bitmap")) {
            return false;
        }
        // The colour use matters to the size: a table of palette indices takes two bytes an entry,
        // a table of RGB colours four.
        return dib_fits(p.data() + start * 2, p.size() - start * 2,
                        dib_colour_use(function, p) == kDibPalColors, why);
    }
    return true;
}

// The object table as the load sees it: which slots are taken.
class Slots {
  public:
    explicit Slots(size_t n) : taken_(n, false) {}
    bool take() {
        // Takes the lowest free slot, so a slot freed by a delete record is filled again by the
        // next object made. With slots 0 to 2 taken and 1 freed, the next object goes into 1.
        // False means that the table is full.
        auto it = std::find(taken_.begin(), taken_.end(), false);
        if (it == taken_.end()) {
            return false;
        }
        *it = true;
        return true;
    }
    bool in_range(size_t i) const { return i < taken_.size(); }
    // The index is not checked here; check_record calls in_range first. Freeing a slot that is
    // already free changes nothing.
    void free(size_t i) { taken_[i] = false; }

  private:
    std::vector<bool> taken_;
};

// The records that name an object by its index in the table.
bool names_object(uint16_t function) {
    // For these kinds check_record takes the first parameter word as the index, so a kind added
    // here must also have a fixed_words minimum of at least 1.
    switch (function) {
        case kSelectObject:
        case kDeleteObject:
        case kSelectPalette:
        case kSelectClipRegion:
        case kInvertRegion:
        case kPaintRegion:
            return true;
        default:
            return false;
    }
}

// The first record of one of these kinds ends the search in window_before_drawing, so a window set
// after it has no part in the frame.
bool draws(uint16_t function) {
    switch (function) {
        case kLineTo:
        case kPolygon:
        case kPolyline:
        case kPolyPolygon:
        case kRectangle:
        case kRoundRect:
        case kEllipse:
        case kArc:
        case kPie:
        case kChord:
        case kTextOut:
        case kExtTextOut:
        case kSetPixel:
        case kPatBlt:
        case kDibBitBlt:
        case kDibStretchBlt:
        case kStretchDib:
        case kSetDibToDev:
            return true;
        default:
            return false;
    }
}

// A plain file's frame: the window its records set up before they first draw, when they
// set one in a mode that has windows; else nothing (the caller measures the drawing).
bool window_before_drawing(const std::vector<Metafile::Record>& records, Rect& window) {
    int org_x = 0, org_y = 0, ext_x = 0, ext_y = 0;
    // This has to agree with the mapping mode a play begins in, since a file may set its window
    // without setting a mode.
    int mode = kMmAnisotropic;  // as a play starts
    for (const auto& r : records) {
        if (draws(r.function)) {
            break;
        }
        const auto& p = r.params;
        if (r.function == kSetMapMode) {
            mode = word_at(p, 0);
        } else if (r.function == kSetWindowOrg) {
            // The parameters are stored with y before x, for the origin and the extent alike.
            org_y = short_at(p, 0);
            org_x = short_at(p, 2);
        } else if (r.function == kSetWindowExt) {
            ext_y = short_at(p, 0);
            ext_x = short_at(p, 2);
        }
    }
    // An extent still at 0 means that no usable window was set. It would also give an empty box,
    // and place divides by the box's width and height. On false, `window` is left as it was.
    if (ext_x == 0 || ext_y == 0 || (mode != kMmAnisotropic && mode != kMmIsotropic)) {
        return false;
    }
    // Extents may be negative, which leaves right below left or bottom below top; place turns that
    // into a mirrored picture. Origin (10, 20) with extent (100, 50) gives 10, 20, 110, 70.
    window = Rect{org_x, org_y, org_x + ext_x, org_y + ext_y};
    return true;
}

// The placeable header, when the file starts with one: its frame, and `at` moved past it.
std::optional<Damage> read_placeable(std::span<const uint8_t> b, Frame& f, size_t& at) {
    // A file without the key is not damaged: `at` stays where it was, and read_header starts from
    // the same place.
    if (b.size() < 4 || dword_at(b, 0) != kPlaceableKey) {
        return std::nullopt;
    }
    if (b.size() < kPlaceableBytes) {
        return Damage{0, "placeable header", "the file ends inside it"};
    }
    f.placeable = true;
    f.bbox = Rect{short_at(b, 6), short_at(b, 8), short_at(b, 10), short_at(b, 12)};
    f.inch = word_at(b, 14);
    // Only a zero side is refused. A box with its edges swapped is accepted, because the natural
    // size and fit use absolute values and place keeps the sign.
    if (f.bbox.width() == 0 || f.bbox.height() == 0) {
        return Damage{0, "placeable header", "its bounding box is empty"};
    }
    // A zero here would later be taken by width_px and height_px as a file that gives no
    // resolution.
    if (f.inch == 0) {
        return Damage{0, "placeable header", "it gives 0 units an inch"};
    }
    at = kPlaceableBytes;
    return std::nullopt;
}

// The metafile header at `at`: its object table's size, and where the records end.
std::optional<Damage> read_header(std::span<const uint8_t> b, size_t at, uint16_t& object_slots,
                                  size_t& end) {
    // The subtraction cannot wrap: `at` is 0, or 22 once read_placeable has checked that many
    // bytes.
    if (b.size() - at < kHeaderBytes) {
        return Damage{at, "header", "the file ends inside it"};
    }
    const uint16_t type = word_at(b, at), header_words = word_at(b, at + 2);
    const uint16_t version = word_at(b, at + 4);
    const uint32_t size_words = dword_at(b, at + 6);
    object_slots = word_at(b, at + 10);
    if (type != 1 && type != 2) {
        return Damage{at, "header", "type " + std::to_string(type) + " is neither 1 nor 2"};
    }
    if (header_words != kHeaderBytes / 2) {
        return Damage{at, "header",
                      "it says it is " + std::to_string(header_words) + " words long, not 9"};
    }
    if (version != 0x0100 && version != 0x0300) {
        return Damage{at, "header",
                      "version " + std::to_string(version >> 8) + "." +
                          std::to_string(version & 0xFF) + " is not 1.0 or 3.0"};
    }
    const size_t body = b.size() - at;
    // The size is widened to 64 bits before doubling; in 32 bits a size of 0x80000000 words would
    // double to 0 and pass. Bytes after the declared size are allowed and are not read.
    if (uint64_t{size_words} * 2 > body) {
        return Damage{at, "header",
                      "it gives the metafile " + std::to_string(uint64_t{size_words} * 2) +
                          " bytes, the file holds " + std::to_string(body)};
    }
    // The declared size counts from the metafile header, not from the start of the file. If it is
    // smaller than the header, `end` falls before the first record and read_records reports a
    // missing end record.
    end = at + size_t{size_words} * 2;
    return std::nullopt;
}

// One record whose head fits: its parameters against its kind, and the objects it makes
// or names against the table.
std::optional<Damage> check_record(const Metafile::Record& r, const std::string& name, Slots& slots,
                                   uint16_t object_slots) {
    const size_t at = r.offset;
    const uint16_t function = r.function;
    // This test comes first because variable_fits and the index check below read parameter words
    // without checking bounds.
    if (r.params.size() / 2 < fixed_words(function)) {
        return Damage{at, name,
                      "its " + std::to_string(r.params.size()) +
                          " bytes of parameters are fewer than the " +
                          std::to_string(fixed_words(function) * 2) + " it needs"};
    }
    std::string why;
    if (!variable_fits(function, r.params, why)) {
        return Damage{at, name, why};
    }
    // Making an object takes a slot during the load too, so the table is followed in file order
    // and an overflow is found before anything is played.
    if (creates_object(function) && !slots.take()) {
        return Damage{
            at, name,
            "the object table of " + std::to_string(object_slots) + " the header declares is full"};
    }
    // The index is checked against the size of the table, not against whether its slot is taken at
    // that point.
    if (names_object(function)) {
        const size_t index = word_at(r.params, 0);
        if (!slots.in_range(index)) {
            return Damage{at, name,
                          "object index " + std::to_string(index) + " is outside the table of " +
                              std::to_string(object_slots)};
        }
        if (function == kDeleteObject) {
            slots.free(index);
        }
    }
    return std::nullopt;
}

// The records from `at` up to the end record, each checked; the end record must come
// before `end`.
std::optional<Damage> read_records(std::span<const uint8_t> b, size_t at, size_t end,
                                   uint16_t object_slots, std::vector<Metafile::Record>& records) {
    Slots slots(object_slots);
    while (at < end) {
        // The comparison is written as a subtraction from `end`, which cannot wrap because the
        // loop holds `at` below `end`.
        if (end - at < kRecordHead) {
            return Damage{at, "record", "the file ends inside its head"};
        }
        const uint32_t words = dword_at(b, at);
        const uint16_t function = word_at(b, at + 4);
        const std::string name = record_name(function);
        // The size includes the 3-word head. A smaller one would make the parameter length below
        // wrap, and a size of 0 would leave the loop on the same record for good.
        if (words < kRecordHead / 2) {
            return Damage{
                at, name,
                "its size is " + std::to_string(words) + " words, less than its own head"};
        }
        if (uint64_t{words} * 2 > end - at) {
            return Damage{at, name,
                          "its size of " + std::to_string(uint64_t{words} * 2) +
                              " bytes runs past the end of the file"};
        }
        // The parameters are a view into the metafile's own bytes, not a copy. The offset fits 32
        // bits because load caps the file size first.
        Metafile::Record r{static_cast<uint32_t>(at), function,
                           b.subspan(at + kRecordHead, size_t{words} * 2 - kRecordHead)};
        // The first end record closes the list and is not stored, so a player sees the records
        // before it and nothing that follows it.
        if (function == kEof) {
            return std::nullopt;
        }
        if (auto damage = check_record(r, name, slots, object_slots)) {
            return damage;
        }
        records.push_back(r);
        at += size_t{words} * 2;
    }
    return Damage{at, "META_EOF", "the metafile has no end record"};
}

// The bounds of what a file draws from a window of one unit, where logical units are
// device units; a unit square when it draws nothing.
Rect drawn_bounds(const Metafile& mf) {
    BoundsDevice bounds;
    // With the default placement a logical unit is meant to equal a device unit, so the bounds
    // come back in the units the frame uses. load must have set the unit window before calling
    // this.
    Placement identity;
    play_into(mf, bounds, identity, nullptr);
    if (bounds.empty()) {
        return Rect{0, 0, 1, 1};
    }
    // Rounds outwards so that no part of the drawing is cut off: 2.3 to 7.1 becomes 2 to 8.
    Rect r{static_cast<int>(std::floor(bounds.left())), static_cast<int>(std::floor(bounds.top())),
           static_cast<int>(std::ceil(bounds.right())),
           static_cast<int>(std::ceil(bounds.bottom()))};
    // A single horizontal or vertical line has no extent one way. It is widened by a unit, since
    // place divides by both sides.
    if (r.width() == 0) {
        r.right++;
    }
    if (r.height() == 0) {
        r.bottom++;
    }
    return r;
}

}  // namespace

std::string Damage::message() const {
    return "damaged at offset " + std::to_string(offset) + " (" + record + "): " + reason;
}

int Frame::width_px() const {
    const int w = std::abs(bbox.width());
    // 3000 units at 1440 to the inch make 3000 * 96 / 1440 = 200 pixels. The result is at least 1,
    // however small the box.
    if (inch > 0) {
        return std::max(1, static_cast<int>(std::lround(w * 96.0 / inch)));
    }
    // Without a resolution a unit counts as a pixel, and the longer side is held to 1024. Width
    // and height divide by the same side, so the proportions stay: 2048 x 1024 becomes 1024 x 512.
    // The product is taken in 64 bits because box sides can be large.
    const int side = std::max(w, std::abs(bbox.height()));
    return side > 1024 ? std::max(1, static_cast<int>(int64_t{w} * 1024 / side)) : std::max(1, w);
}

int Frame::height_px() const {
    const int h = std::abs(bbox.height());
    if (inch > 0) {
        return std::max(1, static_cast<int>(std::lround(h * 96.0 / inch)));
    }
    const int side = std::max(h, std::abs(bbox.width()));
    return side > 1024 ? std::max(1, static_cast<int>(int64_t{h} * 1024 / side)) : std::max(1, h);
}

Loaded load(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxFileBytes) {
        return refuse(0, "header",
                      "the file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    auto mf = std::make_shared<Metafile>();
    // The bytes are copied into the metafile before any parsing, because the records keep views
    // into this vector and must not depend on the caller's buffer. It must not be changed or
    // resized afterwards.
    mf->bytes_.assign(bytes.begin(), bytes.end());
    std::span<const uint8_t> b(mf->bytes_);

    size_t at = 0, end = 0;
    std::optional<Damage> damage = read_placeable(b, mf->frame_, at);
    // Each step runs only if the one before found no damage, since it depends on the values that
    // step filled in: the header's position, then `end` and the number of slots. A metafile that
    // fails is dropped whole.
    if (!damage) {
        damage = read_header(b, at, mf->object_slots_, end);
    }
    if (!damage) {
        damage = read_records(b, at + kHeaderBytes, end, mf->object_slots_, mf->records_);
    }
    if (damage) {
        Loaded l;
        l.damage = std::move(*damage);
        return l;
    }

    if (mf->frame_.placeable) {
        mf->initial_window_ = mf->frame_.bbox;
    } else if (window_before_drawing(mf->records_, mf->frame_.bbox)) {
        mf->initial_window_ = mf->frame_.bbox;
    } else {
        // Nothing says where the picture is: measure what it draws.
        mf->initial_window_ = Rect{0, 0, 1, 1};
        mf->frame_.bbox = drawn_bounds(*mf);
    }
    Loaded l;
    l.file = std::move(mf);
    return l;
}

Loaded load_file(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    if (!in) {
        return refuse(0, "file", "it cannot be opened");
    }
    std::vector<uint8_t> data;
    std::vector<char> chunk(1 << 16);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and puts the stream in a failed state, yet its
        // bytes count; gcount says how many arrived.
        data.insert(data.end(), chunk.begin(), chunk.begin() + in.gcount());
        // Checked after every chunk, so an endless or huge source is given up at most one 64 KiB
        // chunk past the limit.
        if (data.size() > kMaxFileBytes) {
            return refuse(0, "file",
                          "it is larger than " + std::to_string(kMaxFileBytes) + " bytes");
        }
    }
    // The loop ends both at the end of the file and on an error. Only the bad bit tells a read
    // error from a normal end.
    if (in.bad()) {
        return refuse(0, "file", "it cannot be read");
    }
    return load(data);
}

Rect fit(const Frame& frame, int width, int height) {
    const double w = std::abs(frame.bbox.width()), h = std::abs(frame.bbox.height());
    // With no proportions to keep, the picture gets the whole area; negative sides become 0.
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) {
        return Rect{0, 0, std::max(width, 0), std::max(height, 0)};
    }
    // The smaller ratio makes both sides fit. A 200 x 100 box in 100 x 100 gives a scale of 0.5,
    // so 100 x 50 pixels with 25 left free above and below. The clamps keep a very thin picture at
    // least one pixel wide and stop rounding from passing the area.
    const double s = std::min(width / w, height / h);
    const int fw = std::clamp(static_cast<int>(std::lround(w * s)), 1, width);
    const int fh = std::clamp(static_cast<int>(std::lround(h * s)), 1, height);
    const int left = (width - fw) / 2, top = (height - fh) / 2;
    return Rect{left, top, left + fw, top + fh};
}

Placement place(const Metafile& mf, double left, double top, double right, double bottom,
                double pixel) {
    const Rect& b = mf.frame().bbox;
    Placement p;
    // The scale keeps the sign of the box's sides, so swapped edges mirror the picture. A box from
    // 100 to 300 onto 0 to 50 gives sx = 0.25 and dx = -25, which sends 300 to 50. Nothing here
    // guards against a zero side: load sees to it that the box has none.
    p.sx = (right - left) / b.width();
    p.sy = (bottom - top) / b.height();
    p.dx = left - b.left * p.sx;
    p.dy = top - b.top * p.sy;
    p.pixel = pixel;
    return p;
}

namespace {

int clamp_scale(int supersample, int width, int height) {
    int s = std::clamp(supersample, 1, 8);
    // Lowers the factor until both enlarged sides are within kMaxSide. For a width of 3000, 4
    // gives 12000 and 3 gives 9000, so 2 is used. The caller has already refused sides that are
    // too large at a factor of 1.
    while (s > 1 && (width * s > kMaxSide || height * s > kMaxSide)) {
        --s;
    }
    return s;
}

// Plays onto `pixels` (width x height, already holding what is beneath), target inside.
void play_raster(const Metafile& mf, std::vector<Colour>& pixels, int width, int height,
                 const Rect& target, int supersample, PlayStats* stats) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || target.empty()) {
        return;
    }
    const int s = clamp_scale(supersample, width, height);
    std::vector<Colour> big;
    // At a factor of 1 the drawing goes straight into the caller's pixels, with no copy and no
    // averaging.
    std::vector<Colour>* surface = &pixels;
    if (s > 1) {
        const size_t big_width = size_t(width) * s;
        big.resize(big_width * height * s);
        // Each pixel beneath is enlarged into an s x s block: the first row of blocks is filled
        // across, then copied down s - 1 times. The existing picture has to be there at full size
        // because the averaging below overwrites every pixel, including those the metafile leaves
        // alone.
        for (int y = 0; y < height; ++y) {
            Colour* row = &big[size_t(y) * s * big_width];
            for (int x = 0; x < width; ++x) {
                std::fill_n(row + size_t(x) * s, s, pixels[size_t(y) * width + x]);
            }
            for (int j = 1; j < s; ++j) {
                std::copy_n(row, big_width, row + j * big_width);
            }
        }
        surface = &big;
    }
    auto device = make_raster_device(*surface, width * s, height * s, s);
    // The target grows by the same factor as the surface, and `s` is passed on as the size of one
    // final pixel on it.
    const Placement where =
        place(mf, target.left * s, target.top * s, target.right * s, target.bottom * s, s);
    play_into(mf, *device, where, stats);
    if (s > 1) {
        downsample(big, width, height, s, pixels);
    }
}

}  // namespace

png::Image render(const Metafile& mf, int width, int height, int supersample, Colour background,
                  PlayStats* stats) {
    png::Image image;
    // Sizes out of range give an empty image, before any memory is taken for its pixels.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height, background);
    play_raster(mf, image.pixels, width, height, fit(mf.frame(), width, height), supersample,
                stats);
    return image;
}

void play(const Metafile& mf, png::Image& image, const Rect& target, int supersample,
          PlayStats* stats) {
    // The pixel count must match the stated sides, since play_raster indexes by width and height.
    // On a mismatch nothing is drawn and the stats are left as they were.
    if (image.pixels.size() != size_t(std::max(image.width, 0)) * std::max(image.height, 0)) {
        return;
    }
    play_raster(mf, image.pixels, image.width, image.height, target, supersample, stats);
}

void play(const Metafile& mf, FrameBuffer& fb, const Rect& target, int supersample,
          PlayStats* stats) {
    // Only the visible part of the target is copied out, drawn on and written back, so no pixel
    // off the screen is touched.
    const Rect area{std::max(target.left, 0), std::max(target.top, 0),
                    std::min(target.right, kScreenWidth), std::min(target.bottom, kScreenHeight)};
    if (area.empty()) {
        return;
    }
    png::Image part{area.width(), area.height(), {}};
    part.pixels.resize(size_t(part.width) * part.height);
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            part.pixels[size_t(y) * part.width + x] = fb.at(area.left + x, area.top + y);
        }
    }
    // The whole target is kept, moved to the copy's origin, so clipping does not change the scale.
    // A target from -50 to 100 has a visible part from 0 to 100, and the picture is still drawn
    // from -50 to 100.
    const Rect shifted{target.left - area.left, target.top - area.top, target.right - area.left,
                       target.bottom - area.top};
    play_raster(mf, part.pixels, part.width, part.height, shifted, supersample, stats);
    for (int y = 0; y < part.height; ++y) {
        for (int x = 0; x < part.width; ++x) {
            fb.set(area.left + x, area.top + y, part.pixels[size_t(y) * part.width + x]);
        }
    }
}

std::string to_svg(const Metafile& mf, int width, int height, PlayStats* stats) {
    // One side missing is enough to replace both with the natural size; a single given side is not
    // kept.
    if (width <= 0 || height <= 0) {
        width = mf.frame().width_px();
        height = mf.frame().height_px();
    }
    width = std::clamp(width, 1, kMaxSide);
    height = std::clamp(height, 1, kMaxSide);
    std::string out;
    auto device = make_svg_device(out, width, height);
    const Rect target = fit(mf.frame(), width, height);
    play_into(mf, *device, place(mf, target.left, target.top, target.right, target.bottom, 1.0),
              stats);
    // Must come after the play and before the text is returned, as it completes the document in
    // `out`.
    finish_svg(*device);
    return out;
}

// The Win16 calls: metafile handles and the device contexts they play into.
namespace {

// What a device context draws on. `kind` says which one of the three pointers is set, and none of
// them is owned. Images and the screen use `target` and `supersample`; an SVG uses `width` and
// `height` instead.
struct DcTarget {
    enum Kind { kImage, kFrame, kSvg } kind = kImage;
    png::Image* image = nullptr;
    FrameBuffer* fb = nullptr;
    std::string* svg = nullptr;
    Rect target;
    int supersample = 1;
    int width = 0, height = 0;
    PlayStats stats;
};

// The two ranges do not overlap, so a metafile handle is not found among the contexts or the other
// way round. Neither contains 0, which stands for failure. Each has room for 4096 handles.
constexpr HANDLE kFirstMetafile = 0x4000, kLastMetafile = 0x4FFF;
constexpr HANDLE kFirstDc = 0x3000, kLastDc = 0x3FFF;

struct Handles {
    // Guards both maps. It is held for lookups and changes but not while a metafile is loaded or
    // played.
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<const Metafile>> metafiles;
    std::map<HANDLE, DcTarget> dcs;
};

Handles& handles() {
    static Handles h;
    return h;
}

template <typename Map>
HANDLE free_handle(const Map& map, HANDLE first, HANDLE last) {
    // Gives the lowest free number, so a deleted handle's number is soon used again. The caller
    // must hold the lock from this search until it inserts, or two threads could be given the same
    // handle.
    for (HANDLE h = first; h <= last; ++h) {
        if (map.count(h) == 0) {
            return h;
        }
    }
    return 0;
}

HDC add_dc(DcTarget t) {
    auto& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    const HDC dc = free_handle(h.dcs, kFirstDc, kLastDc);
    if (dc != 0) {
        h.dcs[dc] = std::move(t);
    }
    return dc;
}

}  // namespace

HDC create_image_dc(png::Image& image, const Rect& target, int supersample) {
    DcTarget t;
    t.kind = DcTarget::kImage;
    t.image = &image;
    t.target = target;
    t.supersample = supersample;
    return add_dc(std::move(t));
}

HDC create_frame_dc(FrameBuffer& fb, const Rect& target, int supersample) {
    DcTarget t;
    t.kind = DcTarget::kFrame;
    t.fb = &fb;
    t.target = target;
    t.supersample = supersample;
    return add_dc(std::move(t));
}

HDC create_svg_dc(std::string& svg, int width, int height) {
    DcTarget t;
    t.kind = DcTarget::kSvg;
    t.svg = &svg;
    t.width = width;
    t.height = height;
    return add_dc(std::move(t));
}

PlayStats last_stats(HDC hdc) {
    auto& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.dcs.find(hdc);
    // An unknown context gives empty stats, the same as one that has not been played into yet.
    return it == h.dcs.end() ? PlayStats{} : it->second.stats;
}

}  // namespace platform::gdi::metafile

using namespace platform::gdi::metafile;
using platform::gdi::Rect;

HMETAFILE GetMetaFile(LPCSTR lpFilename) {
    if (lpFilename == nullptr) {
        return 0;
    }
    WORD file = 0;
    if (DosOpen(lpFilename, DOS_OPEN_READ, &file) != 0) {
        return 0;
    }
    std::vector<uint8_t> data;
    // The chunk's size must fit the WORD that DosRead takes; 0x8000 does.
    std::vector<uint8_t> chunk(0x8000);
    bool ok = true;
    for (;;) {
        WORD done = 0;
        if (DosRead(file, chunk.data(), static_cast<WORD>(chunk.size()), &done) != 0) {
            ok = false;
            break;
        }
        // A successful read of 0 bytes marks the end of the file; a short read alone does not stop
        // the loop.
        if (done == 0) {
            break;
        }
        data.insert(data.end(), chunk.begin(), chunk.begin() + done);
        if (data.size() > kMaxFileBytes) {
            ok = false;
            break;
        }
    }
    // The loop leaves by `break` on failure too, so the file is closed here on every path before
    // the result is looked at.
    DosClose(file);
    if (!ok) {
        return 0;
    }
    Loaded loaded = load(data);
    if (!loaded) {
        return 0;
    }
    auto& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // The lock is taken only now, so a long read or load does not hold up other threads. When no
    // handle is free, the loaded metafile is dropped and 0 returned.
    const HMETAFILE hmf = free_handle(h.metafiles, kFirstMetafile, kLastMetafile);
    if (hmf != 0) {
        h.metafiles[hmf] = std::move(loaded.file);
    }
    return hmf;
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE hmf) {
    auto& h = handles();
    std::shared_ptr<const Metafile> mf;
    DcTarget target;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        auto m = h.metafiles.find(hmf);
        auto d = h.dcs.find(hdc);
        if (m == h.metafiles.end() || d == h.dcs.end()) {
            return FALSE;
        }
        // Both are copied under the lock, which is then released for the play. The shared pointer
        // keeps the metafile alive even if another thread deletes its handle meanwhile.
        mf = m->second;
        target = d->second;
    }
    PlayStats stats;
    switch (target.kind) {
        case DcTarget::kImage: {
            const Rect& t = target.target;
            // fit works from an origin of 0, 0, so the target's corner is added back. A 200 x 100
            // picture in a 100 x 100 target at (10, 10) is fitted to 0, 25, 100, 75 and drawn at
            // 10, 35, 110, 85.
            const Rect fitted = fit(mf->frame(), t.width(), t.height());
            play(*mf, *target.image,
                 Rect{t.left + fitted.left, t.top + fitted.top, t.left + fitted.right,
                      t.top + fitted.bottom},
                 target.supersample, &stats);
            break;
        }
        case DcTarget::kFrame: {
            const Rect& t = target.target;
            const Rect fitted = fit(mf->frame(), t.width(), t.height());
            play(*mf, *target.fb,
                 Rect{t.left + fitted.left, t.top + fitted.top, t.left + fitted.right,
                      t.top + fitted.bottom},
                 target.supersample, &stats);
            break;
        }
        case DcTarget::kSvg:
            *target.svg = to_svg(*mf, target.width, target.height, &stats);
            break;
    }
    std::lock_guard<std::mutex> guard(h.lock);
    // The context is looked up again because it may have been deleted while the lock was free, and
    // an iterator from before could be invalid. Stats are replaced, not added up.
    auto d = h.dcs.find(hdc);
    if (d != h.dcs.end()) {
        d->second.stats = stats;
    }
    return TRUE;
}

BOOL DeleteMetaFile(HMETAFILE hmf) {
    auto& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // This drops the table's share of the metafile; a play in progress holds its own and finishes
    // normally.
    return h.metafiles.erase(hmf) == 1 ? TRUE : FALSE;
}

BOOL DeleteDC(HDC hdc) {
    auto& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // Only the entry goes, along with its stats. The image, screen or string it pointed to belongs
    // to the caller.
    return h.dcs.erase(hdc) == 1 ? TRUE : FALSE;
}

// Windows 3.x metafiles (with or without the placeable header): read strictly, so that a
// damaged file is refused with the offset and record at fault before anything is drawn,
// and played through our GDI onto a picture in memory, the emulated screen or an SVG text.
// A loaded metafile is immutable: several threads may play one at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/frame_buffer.h"
#include "platform/gdi/png.h"
#include "platform/win16/types.h"

typedef HANDLE HMETAFILE;

// Reads a metafile through DOS (the file is capped at metafile::kMaxFileBytes); 0 when it
// cannot be read or is damaged.
HMETAFILE GetMetaFile(LPCSTR lpFilename);
// Plays the metafile into a device context made by one of metafile::create_*_dc below.
// FALSE for an unknown context or metafile.
BOOL PlayMetaFile(HDC hdc, HMETAFILE hmf);
BOOL DeleteMetaFile(HMETAFILE hmf);
// Ends a device context made by metafile::create_*_dc.
BOOL DeleteDC(HDC hdc);

namespace platform::gdi::metafile {

constexpr size_t kMaxFileBytes = 16u << 20;
// The largest picture a play draws into, supersampling included, in either direction.
constexpr int kMaxSide = 8192;

// Why a file is refused: where (the byte offset of the record, or of the header), which
// record ("META_POLYGON", or "header"), and what is wrong.
struct Damage {
    size_t offset = 0;
    std::string record;
    std::string reason;
    std::string message() const;  // "damaged at offset 42 (META_POLYGON): ..."
};

// The placeable header's rectangle and resolution, or the window a plain file sets up.
struct Frame {
    bool placeable = false;
    Rect bbox;             // logical units: left, top, right, bottom as the file gives them
    int inch = 0;          // logical units per inch: the placeable header's, else 0
    int width_px() const;  // the picture's natural size on a 96 dpi screen
    int height_px() const;
};

class Metafile;

// What a load gives: the metafile, or null and the damage.
struct Loaded {
    std::shared_ptr<const Metafile> file;
    Damage damage;
    explicit operator bool() const { return file != nullptr; }
};

// Checks every record against its size and the file, and every object index against the
// object table, before anything is drawn.
Loaded load(std::span<const uint8_t> bytes);
// Reads a host file (at most kMaxFileBytes) and loads it.
Loaded load_file(const std::string& host_path);

// What one play did: records played, drawn, and those it skipped (records this player
// does not draw, such as escapes and region fills), with the names of the skipped kinds.
struct PlayStats {
    int records = 0;
    int skipped = 0;
    std::vector<std::string> skipped_kinds;  // each name once, in the order first met
};

class Metafile {
  public:
    Metafile() = default;
    // The records point into the metafile's own bytes: it is never copied.
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;

    const Frame& frame() const { return frame_; }
    size_t record_count() const { return records_.size(); }
    uint16_t object_slots() const { return object_slots_; }

    // Internal: the validated records, for the player.
    struct Record {
        uint32_t offset = 0;  // of the record in the file
        uint16_t function = 0;
        std::span<const uint8_t> params;  // the record after its 6-byte head
    };
    const std::vector<Record>& records() const { return records_; }
    // Internal: the window (and viewport) a play starts from, in logical units.
    const Rect& initial_window() const { return initial_window_; }

  private:
    friend Loaded load(std::span<const uint8_t> bytes);
    std::vector<uint8_t> bytes_;
    std::vector<Record> records_;
    Frame frame_;
    Rect initial_window_;
    uint16_t object_slots_ = 0;
};

// The largest rectangle of the picture's proportions centred in width x height.
Rect fit(const Frame& frame, int width, int height);

// Draws the picture fitted into a new width x height picture on `background`, drawn
// supersample x supersample times larger and averaged down (4 gives smooth thumbnails).
png::Image render(const Metafile& mf, int width, int height, int supersample = 1,
                  Colour background = colour::kWhite, PlayStats* stats = nullptr);
// Draws the picture into `target` of an existing picture or the screen, clipped to it.
void play(const Metafile& mf, png::Image& image, const Rect& target, int supersample = 1,
          PlayStats* stats = nullptr);
void play(const Metafile& mf, FrameBuffer& fb, const Rect& target, int supersample = 1,
          PlayStats* stats = nullptr);
// The picture as an SVG document, `width` x `height` pixels (0: its natural size at 96
// dpi): shapes as paths, text as text, bitmaps as embedded PNG pictures.
std::string to_svg(const Metafile& mf, int width = 0, int height = 0, PlayStats* stats = nullptr);

// Device contexts for PlayMetaFile: the picture is fitted into target (its proportions
// kept). The image, screen or string must outlive the context; each PlayMetaFile on an
// SVG context replaces the string with the whole document.
HDC create_image_dc(png::Image& image, const Rect& target, int supersample = 1);
HDC create_frame_dc(FrameBuffer& fb, const Rect& target, int supersample = 1);
HDC create_svg_dc(std::string& svg, int width, int height);
// The stats of the last PlayMetaFile on a context.
PlayStats last_stats(HDC hdc);

}  // namespace platform::gdi::metafile

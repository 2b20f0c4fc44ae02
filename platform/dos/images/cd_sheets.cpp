/*
 * Turns the text of a cue sheet or a table of contents, or the last bytes of a Nero image, into
 * one DataTrack: the file, offset, length and sector format of a data track. Nothing here opens a
 * file; callers pass in the bytes and get back false with a reason when a description is refused.
 * The cue reader first collects the tracks and then adds up their sizes to place the data track,
 * while the table reader stops at the first track's data file. The Nero reader finds the footer
 * from the image's end and walks its chunks until one yields a track. The looks_like functions are
 * looser tests on a short piece of the input, and passing one does not mean that the parser will
 * accept it.
 */
#include "platform/dos/images/cd_sheets.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace platform::dos::images {

namespace {

constexpr int kMaxTracks = 99;
constexpr size_t kMaxName = 255;
// One frame is one sector, so a time converts straight to a sector count: a minute is 60 * 75 =
// 4500 sectors.
constexpr uint32_t kFramesPerSecond = 75;

// Commands and modes are compared in capitals, so sheets may write them in either case. The cast
// to unsigned char matters because toupper is undefined for a negative char, which bytes above 127
// can be.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// A line's words; a word in double quotes may hold blanks. False for an unclosed quote.
bool words_of(std::string_view line, std::vector<std::string>& out) {
    // On false, out still holds the words before the open quote, so callers must not use it then.
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                return false;
            }
            // The quotes are dropped, and a pair with nothing between them still gives an empty
            // word. That keeps the word count right, and plain_name refuses the empty name later.
            out.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        // A bare word runs to the next blank, and a quote inside it is an ordinary character: a"b
        // c gives the words a"b and c.
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        out.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return true;
}

// The lines of text, without their ends; text past max_sheet_bytes is not looked at.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views returned point into the caller's text, which must outlive them.
    text = text.substr(0, std::min(text.size(), max_sheet_bytes));
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        out.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// A file the description names: only a plain name, looked for in the description's own
// folder, so that no description reaches a file anywhere else on the host. A Windows
// path keeps its last component, as the folder it names is not this one.
bool plain_name(std::string_view name, std::string& out) {
    // For example, D:\rips\game.bin becomes game.bin. A forward slash is not cut in this way: one
    // left in the last component makes the name refused.
    size_t slash = name.find_last_of('\\');
    if (slash != std::string_view::npos) {
        name = name.substr(slash + 1);
    }
    // The names . and .. would lead to a folder, and a NUL would end the path early once it is
    // handed to the system as a C string. The tests run after the cut, so a name ending in a
    // backslash is refused as empty.
    if (name.empty() || name.size() > kMaxName || name == "." || name == ".." ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return false;
    }
    out = std::string(name);
    return true;
}

// Digits alone, with no sign or blank, and a value of at most max. The limit of nine digits comes
// before the sum so that it cannot overflow: 999,999,999 fits in 32 bits. Leading zeros count
// towards the nine.
std::optional<uint32_t> number(std::string_view s, uint32_t max) {
    if (s.empty() || s.size() > 9) {
        return std::nullopt;
    }
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    if (v > max) {
        return std::nullopt;
    }
    return v;
}

// mm:ss:ff as frames (sectors).
std::optional<uint32_t> msf(std::string_view s) {
    size_t a = s.find(':');
    // Two colons are required. A third would fall into the frames part, where number refuses it as
    // not a digit.
    size_t b = a == std::string_view::npos ? a : s.find(':', a + 1);
    if (b == std::string_view::npos) {
        return std::nullopt;
    }
    auto m = number(s.substr(0, a), 999);
    auto sec = number(s.substr(a + 1, b - a - 1), 59);
    auto f = number(s.substr(b + 1), kFramesPerSecond - 1);
    if (!m || !sec || !f) {
        return std::nullopt;
    }
    // For example, 00:02:16 is (0 * 60 + 2) * 75 + 16 = 166 frames. The largest value, 999:59:74,
    // is 4,499,999 and fits easily.
    return (*m * 60 + *sec) * kFramesPerSecond + *f;
}

// A track as the sheet states it, before its place in the file is known. Audio tracks are kept
// too, because their sector size is needed to find where a later track in the same file starts.
// The index1 field stays empty until an INDEX 01 line is read, which tells a missing index from
// one at 00:00:00.
struct CueTrack {
    std::string file;
    bool binary = false;
    bool data = false;
    SectorFormat format = SectorFormat::cooked;
    uint32_t bytes = 0;  // a sector in the file
    std::optional<uint32_t> index1;
};

// A cue sheet's track mode: false for one it does not know.
bool cue_mode(const std::string& mode, CueTrack& t) {
    struct Mode {
        const char* name;
        bool data;
        SectorFormat format;
        uint32_t bytes;
    };
    // Rows with data false still need the right byte count, as it moves the offset of the tracks
    // after them. Their format is a filler: cue_data_track passes over such tracks before it reads
    // it. The names are in capitals, so the caller must pass the mode through upper first.
    static const Mode modes[] = {
        {"MODE1/2048", true, SectorFormat::cooked, 2048},
        {"MODE1/2352", true, SectorFormat::mode1_raw, 2352},
        {"MODE2/2048", true, SectorFormat::cooked, 2048},
        {"MODE2/2336", true, SectorFormat::mode2_2336, 2336},
        {"MODE2/2352", true, SectorFormat::mode2_raw, 2352},
        {"CDI/2336", true, SectorFormat::mode2_2336, 2336},
        {"CDI/2352", true, SectorFormat::mode2_raw, 2352},
        {"AUDIO", false, SectorFormat::cooked, 2352},
        {"CDG", false, SectorFormat::cooked, 2448},
        {"MODE2/2324", false, SectorFormat::cooked, 2324},  // Form 2: no file system there
    };
    for (const Mode& m : modes) {
        if (mode == m.name) {
            t.data = m.data;
            t.format = m.format;
            t.bytes = m.bytes;
            return true;
        }
    }
    return false;
}

// Commands that a sheet may hold but that do not change where sectors lie in the file. They are
// passed over without a look at their arguments; a command neither here nor handled by
// read_cue_tracks makes the sheet fail.
bool is_cue_note(const std::string& cmd) {
    static const char* notes[] = {"REM",        "CATALOG", "CDTEXTFILE", "TITLE",  "PERFORMER",
                                  "SONGWRITER", "FLAGS",   "ISRC",       "PREGAP", "POSTGAP"};
    return std::any_of(std::begin(notes), std::end(notes), [&](const char* n) { return cmd == n; });
}

std::string line_no(size_t i) {
    return "line " + std::to_string(i + 1) + ": ";
}

// Reads a big-endian number. The caller must have checked that four bytes lie at that position.
// Going through uint8_t keeps a byte above 127 from being sign-extended into the higher bits, and
// widening before the shift keeps the top byte out of a signed int's sign bit.
uint32_t be32(std::string_view s, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}
uint64_t be64(std::string_view s, size_t at) {
    return (static_cast<uint64_t>(be32(s, at)) << 32) | be32(s, at + 4);
}
uint16_t be16(std::string_view s, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                                 static_cast<uint8_t>(s[at + 1]));
}

// A NUL marks the input as binary rather than text. The search stops after 4096 bytes, so a NUL
// further on goes unnoticed here.
bool has_nul(std::string_view text) {
    return text.substr(0, std::min<size_t>(text.size(), 4096)).find('\0') != std::string_view::npos;
}

}  // namespace

// The distance from one sector to the next in the file. It turns a start time into a byte offset
// for a table of contents, checks that a Nero track is made of whole sectors, and tells the image
// opener how many sectors a file holds.
uint32_t sector_bytes(SectorFormat f) {
    switch (f) {
        case SectorFormat::cooked:
            return 2048;
        case SectorFormat::mode1_raw:
        case SectorFormat::mode2_raw:
            return 2352;
        case SectorFormat::mode2_2336:
            return 2336;
    }
    return 2048;
}

// Where the 2048 data bytes begin within a stored sector. The 2336-byte form lacks the first 16
// bytes of a 2352-byte one, so data at 24 in the full sector are at 24 - 16 = 8 here. This must
// stay in step with sector_bytes, as raw sectors are read with both.
uint32_t data_offset(SectorFormat f) {
    switch (f) {
        case SectorFormat::cooked:
            return 0;
        case SectorFormat::mode1_raw:
            return 16;
        case SectorFormat::mode2_raw:
            return 24;
        case SectorFormat::mode2_2336:
            return 8;
    }
    return 0;
}

namespace {

// The tracks of a cue sheet, each with the file and the type before it.
bool read_cue_tracks(std::string_view text, std::vector<CueTrack>& tracks, std::string& reason) {
    // The last FILE line holds for the tracks that follow until another one replaces it, so its
    // name and type are kept here and copied into each new track.
    std::string file;
    bool binary = false;
    bool have_file = false;
    uint32_t last_number = 0;
    std::vector<std::string> w;
    std::vector<std::string_view> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!words_of(lines[i], w)) {
            reason = line_no(i) + "a quote is not closed";
            return false;
        }
        if (w.empty()) {
            continue;
        }
        std::string cmd = upper(w[0]);
        if (cmd == "FILE") {
            // Exactly three words are needed, so a name with blanks must be quoted; without quotes
            // it splits into more words and the line is refused.
            if (w.size() != 3 || !plain_name(w[1], file)) {
                reason = line_no(i) + "FILE needs a file name in the sheet's folder and a type";
                return false;
            }
            std::string type = upper(w[2]);
            // Another type is no error yet, since audio tracks may lie in other kinds of file. It
            // counts when cue_data_track picks a data track from that file.
            binary = type == "BINARY";
            have_file = true;
        } else if (cmd == "TRACK") {
            // Track numbers run from 1 to 99, rising; 0 is no number.
            uint32_t n = w.size() == 3 ? number(w[1], kMaxTracks).value_or(0) : 0;
            // A bad number became 0 above, and last_number starts at 0, so the one comparison
            // refuses both bad and non-rising numbers. Gaps are allowed: 1 then 3 passes, 2 then 2
            // does not.
            CueTrack t;
            if (!have_file || n <= last_number || !cue_mode(upper(w[2]), t)) {
                reason = line_no(i) + "TRACK needs a FILE before it, a rising number and a mode";
                return false;
            }
            last_number = n;
            t.file = file;
            t.binary = binary;
            tracks.push_back(t);
        } else if (cmd == "INDEX") {
            auto n = w.size() == 3 ? number(w[1], 99) : std::nullopt;
            auto at = w.size() == 3 ? msf(w[2]) : std::nullopt;
            if (tracks.empty() || !n || !at) {
                reason = line_no(i) + "INDEX needs a TRACK before it, a number and mm:ss:ff";
                return false;
            }
            // Other indexes must be well formed but are not kept. A track's start is its INDEX 01,
            // so a gap marked by INDEX 00 counts as part of the track before it.
            if (*n == 1) {
                tracks.back().index1 = *at;
            }
        } else if (!is_cue_note(cmd)) {
            reason = line_no(i) + "unknown command";
            return false;
        }
    }
    return true;
}

// The first data track of the sheet: where its sectors start in its file, and how long it
// is when another track follows it in the same file.
bool cue_data_track(const std::vector<CueTrack>& tracks, DataTrack& out, std::string& reason) {
    // Each track's first sector, from the start of its file: the sectors before it in the
    // same file are those of the tracks before, each of its own size.
    uint64_t offset = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const CueTrack& t = tracks[i];
        // This test also covers the track before: by the time p.index1 is read below, an earlier
        // pass has already found it set.
        if (!t.index1) {
            reason = "track " + std::to_string(i + 1) + " has no INDEX 01";
            return false;
        }
        // Index times count from the start of the file, so the sum starts afresh when the name
        // changes. Two FILE lines in a row with the same name count as one file.
        bool first_in_file = i == 0 || tracks[i - 1].file != t.file;
        if (first_in_file) {
            // The first track has no earlier one to measure from, so sectors ahead of its index
            // are counted at its own size.
            offset = uint64_t{*t.index1} * t.bytes;
        } else {
            const CueTrack& p = tracks[i - 1];
            if (*t.index1 < *p.index1) {
                reason = "track " + std::to_string(i + 1) + " starts before the one before it";
                return false;
            }
            // The sectors between the two indexes have the earlier track's size. With audio at
            // 00:00:00 and a MODE1/2048 track at 00:10:00, the offset is 750 * 2352 = 1,764,000,
            // not 750 * 2048. The order test above keeps the unsigned subtraction from wrapping.
            offset += uint64_t{*t.index1 - *p.index1} * p.bytes;
        }
        if (!t.data) {
            continue;
        }
        if (!t.binary) {
            reason = "the data track's file is not BINARY";
            return false;
        }
        out = DataTrack{};
        out.file = t.file;
        out.offset = offset;
        out.format = t.format;
        // The next track has not been through the loop yet, so its index is tested here. Without a
        // following track in the same file, length keeps its default, and the image opener takes a
        // length of 0 to mean up to the end of the file.
        if (i + 1 < tracks.size() && tracks[i + 1].file == t.file) {
            const CueTrack& next = tracks[i + 1];
            if (!next.index1 || *next.index1 < *t.index1) {
                reason = "track " + std::to_string(i + 2) + " starts before the one before it";
                return false;
            }
            out.length = uint64_t{*next.index1 - *t.index1} * t.bytes;
        }
        return true;
    }
    reason = tracks.empty() ? "the cue sheet has no tracks" : "the cue sheet has no data track";
    return false;
}

}  // namespace

// The value in out is good only when this returns true: a failure may leave it partly filled.
bool parse_cue(std::string_view text, DataTrack& out, std::string& reason) {
    if (text.size() > max_sheet_bytes) {
        reason = "the cue sheet is larger than 64 KB";
        return false;
    }
    if (has_nul(text)) {
        reason = "the cue sheet is not text";
        return false;
    }
    std::vector<CueTrack> tracks;
    return read_cue_tracks(text, tracks, reason) && cue_data_track(tracks, out, reason);
}

namespace {

// The first TRACK line of a table of contents: its mode gives the sector format.
bool toc_first_track(const std::vector<std::string>& w, size_t i, DataTrack& out,
                     std::string& reason) {
    if (w.size() < 2) {
        reason = line_no(i) + "TRACK needs a mode";
        return false;
    }
    // A third word after the mode asks for sub-channel data, which would make the stored sectors
    // longer than sector_bytes says.
    if (w.size() > 2) {
        reason = "tracks with sub-channel data are not supported";
        return false;
    }
    std::string mode = upper(w[1]);
    // The reset clears what an earlier use of out left behind. It has to come before
    // toc_data_file, which adds the name and offset to this same track.
    out = DataTrack{};
    if (mode == "MODE1" || mode == "MODE2_FORM1") {
        out.format = SectorFormat::cooked;
    } else if (mode == "MODE1_RAW") {
        out.format = SectorFormat::mode1_raw;
    } else if (mode == "MODE2" || mode == "MODE2_FORM_MIX") {
        out.format = SectorFormat::mode2_2336;
    } else if (mode == "MODE2_RAW") {
        out.format = SectorFormat::mode2_raw;
    } else if (mode == "AUDIO") {
        reason = "the first track is an audio track";
        return false;
    } else {
        reason = line_no(i) + "unknown track mode";
        return false;
    }
    return true;
}

// The first track's data file, and where the track starts in it.
bool toc_data_file(const std::vector<std::string>& w, size_t i, DataTrack& out,
                   std::string& reason) {
    // Must run after toc_first_track, since a start given as a time is scaled by the format set
    // there.
    if (w.size() < 2 || !plain_name(w[1], out.file)) {
        reason = line_no(i) + "the data file must be a file in the table's folder";
        return false;
    }
    // DATAFILE "name" [#offset]; FILE "name" #offset|0|mm:ss:ff
    if (w.size() >= 3) {
        std::optional<uint32_t> frames;
        // The form with # is a count of bytes and is taken as it stands. A lone # is not matched
        // here and ends up as a bad start.
        if (w[2].size() > 1 && w[2][0] == '#') {
            auto bytes = number(std::string_view(w[2]).substr(1), 999999999);
            if (!bytes) {
                reason = line_no(i) + "bad byte offset";
                return false;
            }
            out.offset = *bytes;
        } else if ((frames = msf(w[2]))) {
            // For example, 00:02:00 in a MODE1_RAW track is 150 frames, so the offset is 150 *
            // 2352 = 352,800 bytes.
            out.offset = uint64_t{*frames} * sector_bytes(out.format);
        } else if (w[2] != "0") {
            reason = line_no(i) + "bad start";
            return false;
        }
    }
    return true;
}

}  // namespace

bool parse_toc(std::string_view text, DataTrack& out, std::string& reason) {
    if (text.size() > max_sheet_bytes) {
        reason = "the table of contents is larger than 64 KB";
        return false;
    }
    if (has_nul(text)) {
        reason = "the table of contents is not text";
        return false;
    }
    bool in_first = false;
    bool have_mode = false;
    std::vector<std::string> w;
    std::vector<std::string_view> lines = lines_of(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Comments are cut off before the line is split, so an unpaired quote inside a comment
        // does not fail the table.
        size_t comment = line.find("//");
        if (comment != std::string_view::npos) {
            line = line.substr(0, comment);
        }
        if (!words_of(line, w)) {
            reason = line_no(i) + "a quote is not closed";
            return false;
        }
        if (w.empty()) {
            continue;
        }
        std::string cmd = upper(w[0]);
        if (cmd == "TRACK") {
            if (in_first) {
                // Reaching a second TRACK means that the first had no file line; the reason after
                // the loop says so because have_mode is set.
                break;  // only the first track counts
            }
            if (!toc_first_track(w, i, out, reason)) {
                return false;
            }
            in_first = true;
            have_mode = true;
        } else if (in_first && (cmd == "DATAFILE" || cmd == "FILE" || cmd == "AUDIOFILE")) {
            // The first file line decides the result, good or bad, and the rest of the table is
            // not read. Before the first TRACK such a line is ignored.
            return toc_data_file(w, i, out, reason);
        }
    }
    reason =
        have_mode ? "the first track names no data file" : "the table of contents has no tracks";
    return false;
}

// The tail must run to the very end of the image, because the mark is looked for at a fixed
// distance from it: 12 bytes when a 64-bit footer offset follows, 8 when a 32-bit one does.
bool looks_like_nrg(std::string_view tail) {
    size_t n = tail.size();
    return (n >= 12 && tail.substr(n - 12, 4) == "NER5") ||
           (n >= 8 && tail.substr(n - 8, 4) == "NERO");
}

namespace {

// Where a Nero image's data track lies, and its sectors.
struct NrgTrack {
    uint64_t start = 0;
    uint64_t length = 0;
    SectorFormat format = SectorFormat::cooked;
};

// The first data track of a track-at-once chunk (ETNF, or ETN2 with 64-bit fields).
std::optional<NrgTrack> etn_track(bool wide, std::string_view data) {
    // Entries lie back to back, and an incomplete one at the end is ignored. Wide fields move the
    // mode from byte 8 to byte 16, as start and length take 8 bytes each instead of 4. Entries
    // with a mode not tested below are passed over.
    size_t entry = wide ? 32 : 20;
    for (size_t at = 0; at + entry <= data.size(); at += entry) {
        uint64_t start = wide ? be64(data, at) : be32(data, at);
        uint64_t length = wide ? be64(data, at + 8) : be32(data, at + 4);
        uint32_t mode = be32(data, at + (wide ? 16 : 8));
        if (mode == 0 || mode == 2) {
            return NrgTrack{start, length, SectorFormat::cooked};
        }
        if (mode == 3 || mode == 6) {
            return NrgTrack{start, length, SectorFormat::mode2_2336};
        }
    }
    return std::nullopt;
}

// The first data track of a disc-at-once chunk (DAOI, or DAOX with 64-bit fields); false
// when its sectors are of a kind not supported.
bool dao_track(bool wide, std::string_view data, std::optional<NrgTrack>& track,
               std::string& reason) {
    // An entry is 18 bytes followed by three positions of 4 or 8 bytes: 18 + 3 * 4 = 30, or 18 + 3
    // * 8 = 42. The second position is the track's start and the third its end.
    size_t entry = wide ? 42 : 30;
    // The entries begin 22 bytes into the chunk. A chunk too short for one gives no track but
    // still returns true, so parse_nrg goes on to the next chunk.
    for (size_t at = 22; at + entry <= data.size(); at += entry) {
        uint16_t bytes = be16(data, at + 12);
        uint8_t mode = static_cast<uint8_t>(data[at + 14]);
        size_t idx = at + 18;
        uint64_t index1 = wide ? be64(data, idx + 8) : be32(data, idx + 4);
        uint64_t end = wide ? be64(data, idx + 16) : be32(data, idx + 8);
        // Passing over an end before the start also keeps end - index1 below from wrapping to a
        // huge length.
        if (mode == 7 || end < index1) {
            continue;  // audio, or no data
        }
        // The size alone settles the format except at 2352 bytes, where the mode must tell two
        // layouts apart whose data begin at different places.
        std::optional<SectorFormat> f;
        if (bytes == 2048) {
            f = SectorFormat::cooked;
        } else if (bytes == 2336) {
            f = SectorFormat::mode2_2336;
        } else if (bytes == 2352 && mode == 5) {
            f = SectorFormat::mode1_raw;
        } else if (bytes == 2352 && mode == 6) {
            f = SectorFormat::mode2_raw;
        }
        if (!f) {
            reason = "the Nero image's data track has sectors of a kind not supported";
            return false;
        }
        track = NrgTrack{index1, end - index1, *f};
        return true;
    }
    return true;
}

}  // namespace

bool parse_nrg(std::string_view tail, uint64_t image_bytes, DataTrack& out, std::string& reason) {
    size_t n = tail.size();
    // Refusing a tail longer than the image keeps image_bytes - n below from wrapping.
    if (n > image_bytes || !looks_like_nrg(tail)) {
        reason = "the Nero image has no footer";
        return false;
    }
    uint64_t footer = 0;
    size_t footer_end = 0;  // where the chunks end within tail
    if (n >= 12 && tail.substr(n - 12, 4) == "NER5") {
        footer = be64(tail, n - 8);
        footer_end = n - 12;
    } else {
        footer = be32(tail, n - 4);
        footer_end = n - 8;
    }
    // The footer offset counts from the start of the image, but only its tail is in hand. For an
    // image of 1,000,000 bytes and a tail of 65,536, the tail starts at 934,464, so a footer at
    // 999,900 is at position 65,436 in it. A footer that begins before the tail is refused, as its
    // first chunks could not be read.
    uint64_t tail_start = image_bytes - n;
    if (footer < tail_start || footer - tail_start > footer_end) {
        reason = "the Nero image's footer lies outside it";
        return false;
    }
    size_t pos = static_cast<size_t>(footer - tail_start);
    // Checks a track before handing it out: it must lie wholly ahead of the footer and be made of
    // whole sectors. Testing start first keeps footer - start from wrapping. With 2048-byte
    // sectors a length of 4096 passes and 5000 does not.
    auto found = [&](uint64_t start, uint64_t length, SectorFormat f) {
        if (start > footer || length > footer - start || length % sector_bytes(f) != 0) {
            reason = "the Nero image's data track lies outside it";
            return false;
        }
        out = DataTrack{};
        out.offset = start;
        out.length = length;
        out.format = f;
        return true;
    };
    // A chunk is a 4-byte name, a 4-byte length and that many bytes of data. The subtraction
    // cannot wrap because pos never passes footer_end: the test on the footer ensures it at the
    // start, and the test on len before each step.
    while (footer_end - pos >= 8) {
        std::string_view id = tail.substr(pos, 4);
        uint32_t len = be32(tail, pos + 4);
        if (len > footer_end - pos - 8) {
            reason = "a chunk of the Nero image's footer runs past it";
            return false;
        }
        std::string_view data = tail.substr(pos + 8, len);
        if (id == "END!") {
            break;
        }
        std::optional<NrgTrack> track;
        if (id == "ETNF" || id == "ETN2") {
            track = etn_track(id == "ETN2", data);
        } else if ((id == "DAOI" || id == "DAOX") &&
                   !dao_track(id == "DAOX", data, track, reason)) {
            return false;
        }
        // The first chunk with a data track ends the walk, even if found then refuses that track.
        if (track) {
            return found(track->start, track->length, track->format);
        }
        pos += 8 + len;
    }
    reason = "the Nero image has no data track";
    return false;
}

bool looks_like_cue(std::string_view text) {
    if (has_nul(text)) {
        return false;
    }
    bool file = false;
    bool track = false;
    std::vector<std::string> w;
    // The cut at 4096 bytes may fall inside a quoted name, so a line with an open quote is skipped
    // here, whereas the parser fails on it.
    for (std::string_view line : lines_of(text.substr(0, std::min<size_t>(text.size(), 4096)))) {
        if (!words_of(line, w) || w.empty()) {
            continue;
        }
        std::string cmd = upper(w[0]);
        file = file || (cmd == "FILE" && w.size() >= 2);
        track = track || (cmd == "TRACK" && w.size() == 3 && number(w[1], 999));
    }
    // Both kinds of line must appear, in either order; the parser is what insists on FILE coming
    // first.
    return file && track;
}

bool looks_like_toc(std::string_view text) {
    if (has_nul(text)) {
        return false;
    }
    std::vector<std::string> w;
    for (std::string_view line : lines_of(text.substr(0, std::min<size_t>(text.size(), 4096)))) {
        if (!words_of(line, w) || w.empty()) {
            continue;
        }
        std::string cmd = upper(w[0]);
        // A word that is not a number after TRACK sets a table of contents apart from a cue sheet:
        // TRACK MODE1_RAW matches, TRACK 01 MODE1/2352 does not.
        if (cmd == "TRACK" && w.size() >= 2 && !number(w[1], 999)) {
            return true;
        }
        if (cmd == "CD_ROM" || cmd == "CD_DA" || cmd == "CD_ROM_XA") {
            return true;
        }
    }
    return false;
}

}  // namespace platform::dos::images

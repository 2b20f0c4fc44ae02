/*
 * Answers DOS file searches from a snapshot: DosFindFirst lists the folder once, keeps the
 * matching entries in a slot of a global table and writes the first into the current DTA record.
 * That record carries the slot number and the search's serial, by which DosFindNext finds the
 * snapshot again and steps through it. The caller therefore has to hand back the same record, with
 * its reserved bytes untouched, through DosSetDTA before each DosFindNext. Files created or
 * removed between the calls do not change the results.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/host_paths.h"
#include "platform/dos/state.h"

namespace platform::dos {

namespace {

struct Match {
    std::string name;
    BYTE attrib;
    WORD time;
    WORD date;
    DWORD size;
};

// DOS keeps a search's state in the caller's record, and a program may abandon a search
// at any point, so the table is bounded and the oldest search gives way to a new one; a
// record whose search is gone then simply has no more files.
struct Search {
    uint32_t serial = 0;  // 0: free
    std::vector<Match> matches;
    size_t next = 0;
};

// The slot number travels in one byte of the record, so this cannot exceed 256.
constexpr size_t kSearches = 32;
constexpr BYTE kMagic = 0xC5;

std::array<Search, kSearches> g_searches;
uint32_t g_serial = 0;
DOSFINDREC g_default_dta;
// Never null, since DosSetDTA turns null into the default record; fill() and DosFindNext
// dereference it unchecked.
DOSFINDREC* g_dta = &g_default_dta;

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool pattern_char(char c) {
    std::string canon;
    return c == '?' || canonical_component(std::string_view(&c, 1), canon);
}

// The pattern as the 11 characters of a directory entry's name and extension, '?' for
// any character (the blank of a short name included, so '?' also matches nothing at the
// end of a part), '*' filling the rest of its part.
bool make_template(std::string_view pattern, char t[11]) {
    std::memset(t, ' ', 11);
    size_t dot = pattern.find('.');
    std::string_view parts[2] = {pattern.substr(0, dot), dot == std::string_view::npos
                                                             ? std::string_view{}
                                                             : pattern.substr(dot + 1)};
    const size_t widths[2] = {8, 3};
    // A pattern needs a name part and at most one dot, so "" and ".INF" are refused.
    if (parts[0].empty() || parts[1].find('.') != std::string_view::npos) {
        return false;
    }
    char* out = t;
    for (int p = 0; p < 2; ++p) {
        size_t i = 0;
        for (char c : parts[p]) {
            if (c == '*') {
                for (; i < widths[p]; ++i) {
                    out[i] = '?';
                }
                break;
            }
            // A ninth name character or a fourth extension character fails the whole pattern
            // rather than being cut off.
            if (i == widths[p] || !pattern_char(c)) {
                return false;
            }
            out[i++] = upper(c);
        }
        out += widths[p];
    }
    return true;
}

// The name must already be in upper case and fit 8.3, because the copies into f are not bounded
// and the comparison is exact.
bool matches(const char t[11], const std::string& name) {
    char f[11];
    std::memset(f, ' ', 11);
    size_t dot = name.find('.');
    std::memcpy(f, name.data(), std::min<size_t>(dot, name.size()));
    if (dot != std::string::npos) {
        std::memcpy(f + 8, name.data() + dot + 1, name.size() - dot - 1);
    }
    for (int i = 0; i < 11; ++i) {
        if (t[i] != '?' && t[i] != f[i]) {
            return false;
        }
    }
    return true;
}

void dos_time(time_t t, WORD& time, WORD& date) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        time = 0;
        date = (1 << 5) | 1;  // 1 January 1980, the first day DOS can record
        return;
    }
    // Seven bits hold the years from 1980, so 127 is the most; month, day and time stay as they
    // are.
    if (year > 2107) {
        year = 2107;
    }
    // Seconds are stored halved: 13:45:30 gives 13<<11 | 45<<5 | 15 = 0x6DAF, and 15 March 2000
    // gives 20<<9 | 3<<5 | 15 = 0x286F.
    time = static_cast<WORD>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    date = static_cast<WORD>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

void fill(DOSFINDREC* rec, size_t slot, const Search& s) {
    // The caller makes sure that next is below the number of matches.
    const Match& m = s.matches[s.next];
    std::memset(rec->reserved, 0, sizeof rec->reserved);
    rec->reserved[0] = kMagic;
    rec->reserved[1] = static_cast<BYTE>(slot);
    std::memcpy(rec->reserved + 2, &s.serial, sizeof s.serial);
    rec->attrib = m.attrib;
    rec->wr_time = m.time;
    rec->wr_date = m.date;
    rec->size = m.size;
    std::memset(rec->name, 0, sizeof rec->name);
    // Copying at most one byte less than the field keeps a terminating zero from the memset.
    std::memcpy(rec->name, m.name.c_str(), std::min(m.name.size(), sizeof rec->name - 1));
}

// The directory part of a search path ("D:\\SUB\\*.INF"), in a form resolve() takes.
std::string directory_of(std::string_view pattern_path, std::string_view& pattern) {
    size_t cut = pattern_path.find_last_of("\\/");
    size_t drive = pattern_path.size() >= 2 && pattern_path[1] == ':' ? 2 : 0;
    // No folder is named, so the search runs in the current one: "D:*.INF" gives "D:." and
    // "*.INF".
    if (cut == std::string_view::npos || cut < drive) {
        pattern = pattern_path.substr(drive);
        return std::string(pattern_path.substr(0, drive)) + ".";
    }
    pattern = pattern_path.substr(cut + 1);
    // The separator stays here, as "D:" without it would no longer name the root.
    if (cut == drive) {
        return std::string(pattern_path.substr(0, cut + 1));  // the root
    }
    return std::string(pattern_path.substr(0, cut));
}

}  // namespace

void reset_searches() {
    for (auto& s : g_searches) {
        s = Search{};
    }
    g_serial = 0;
    g_dta = &g_default_dta;
}

}  // namespace platform::dos

using namespace platform::dos;

void DosSetDTA(DOSFINDREC* dta) {
    // The record is kept by pointer, so it must outlive its use as the DTA.
    g_dta = dta ? dta : &g_default_dta;
}

DOSFINDREC* DosGetDTA() {
    return g_dta;
}

WORD DosFindFirst(LPCSTR pattern_path, WORD attrib) {
    if (!pattern_path) {
        return DOSERR_PATH_NOT_FOUND;
    }
    std::string_view pattern;
    std::string dir = directory_of(pattern_path, pattern);
    detail::Located at;
    Entry folder;
    if (detail::locate(dir, at) != 0 || at.media().find(at.comps, false, folder) != 0 ||
        !folder.directory) {
        return DOSERR_PATH_NOT_FOUND;
    }
    char t[11];
    if (!make_template(pattern, t)) {
        return DOSERR_FILE_NOT_FOUND;
    }
    std::vector<Entry> entries;
    if (at.media().list(at.comps, entries) != 0) {
        return DOSERR_PATH_NOT_FOUND;
    }
    Search s;
    for (const Entry& e : entries) {
        // The attributes widen the search: plain files match whatever attrib holds, directories
        // and hidden entries only when asked for.
        if ((e.directory && !(attrib & DOSATTR_DIRECTORY)) ||
            (e.hidden && !(attrib & DOSATTR_HIDDEN)) || !matches(t, e.name)) {
            continue;
        }
        Match m;
        m.name = e.name;
        m.attrib = static_cast<BYTE>((e.directory ? DOSATTR_DIRECTORY : DOSATTR_ARCHIVE) |
                                     (e.readonly ? DOSATTR_READONLY : 0) |
                                     (e.hidden ? DOSATTR_HIDDEN : 0));
        dos_time(e.mtime.tv_sec, m.time, m.date);
        m.size = static_cast<DWORD>(std::min<uint64_t>(e.size, 0xFFFFFFFFu));
        s.matches.push_back(std::move(m));
    }
    if (s.matches.empty()) {
        return DOSERR_FILE_NOT_FOUND;
    }
    size_t slot = 0;
    // The first free slot wins; with none free, the lowest serial marks the oldest search.
    for (size_t i = 0; i < kSearches; ++i) {
        if (g_searches[i].serial == 0) {
            slot = i;
            break;
        }
        if (g_searches[i].serial < g_searches[slot].serial) {
            slot = i;
        }
    }
    // Incrementing first makes the first serial 1, which keeps 0 for free slots.
    s.serial = ++g_serial;
    g_searches[slot] = std::move(s);
    fill(g_dta, slot, g_searches[slot]);
    return 0;
}

WORD DosFindNext() {
    DOSFINDREC* rec = g_dta;
    uint32_t serial;
    std::memcpy(&serial, rec->reserved + 2, sizeof serial);
    size_t slot = rec->reserved[1];
    // The slot is range-checked before it is used as an index, and serial 0 is refused because it
    // would equal that of a free slot.
    if (rec->reserved[0] != kMagic || slot >= kSearches || serial == 0 ||
        g_searches[slot].serial != serial) {
        return DOSERR_NO_MORE_FILES;
    }
    Search& s = g_searches[slot];
    // Match 0 went out with DosFindFirst, so next advances before the test. With three matches,
    // two calls succeed and the third frees the slot; later calls then fail on the serial.
    if (++s.next >= s.matches.size()) {
        s = Search{};  // finished: the slot is free for the next search
        return DOSERR_NO_MORE_FILES;
    }
    fill(rec, slot, s);
    return 0;
}

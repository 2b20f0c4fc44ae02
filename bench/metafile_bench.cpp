// The metafile player's benchmark program (bench/metafile.sh runs it beside wmf2gd):
//
//   metafile_bench make DIR N [--seed S]   writes N clip-art-like metafiles into DIR
//   metafile_bench thumbs DIR OUT [--threads T] [--size PX] [--supersample K]
//                                          reads every .wmf of DIR, draws its thumbnail
//                                          (PX x PX, K x K supersampled) and writes it as
//                                          a PNG into OUT, on T threads
//
// The drawings are made with the tests' metafile writer: each a placeable picture of 15 to
// 45 shapes (outlines of up to 60 points, ellipses, rounded rectangles, pies, strokes of up
// to 40 points with pens up to 30 units wide, hatched brushes), a label, and in one file of
// four a small bitmap; 2 to 20 KB, 4.6 KB on average, as much clip-art is.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tests/platform/gdi/metafile_writer.h"

namespace fs = std::filesystem;
namespace mf = platform::gdi::metafile;
using mftest::rgb;
using mftest::Writer;

namespace {

std::vector<uint8_t> drawing(std::mt19937& rng, int index) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int w = pick(1000, 3000), h = pick(800, 2400);
    Writer wr;
    wr.objects(6).placeable(0, 0, w, h, 1440).window_org(0, 0).window_ext(w, h);
    wr.map_mode(8).bk_mode(1);
    auto colour = [&] { return rgb(pick(0, 255), pick(0, 255), pick(0, 255)); };
    const int shapes = pick(15, 45);
    for (int s = 0; s < shapes; ++s) {
        // Each shape makes its pen and brush in slots 0 and 1, and frees them after.
        const int kind = pick(0, 9);
        wr.pen(kind == 9 ? 2 : 0, pick(0, 30), colour()).select(0);
        if (kind == 8) {
            wr.brush(2, colour(), pick(0, 5)).select(1);
        } else {
            wr.brush(0, colour()).select(1);
        }
        const int x = pick(0, w - 100), y = pick(0, h - 100);
        const int x2 = std::min(w, x + pick(50, w / 2)), y2 = std::min(h, y + pick(50, h / 2));
        switch (kind) {
            case 0:
            case 1:
            case 2: {
                // An outline as clip-art has: points round a centre, at angles in order.
                std::vector<uint8_t> p;
                const int n = pick(3, 60);
                Writer::put16(p, n);
                const double cx = (x + x2) / 2.0, cy = (y + y2) / 2.0;
                const double rx = (x2 - x) / 2.0, ry = (y2 - y) / 2.0;
                for (int i = 0; i < n; ++i) {
                    const double a = 6.2831853 * i / n, r = pick(40, 100) / 100.0;
                    Writer::put16(p, int(cx + rx * r * std::cos(a)));
                    Writer::put16(p, int(cy + ry * r * std::sin(a)));
                }
                wr.raw(0x0324, p);
                break;
            }
            case 3:
                wr.ellipse(x, y, x2, y2);
                break;
            case 4:
                wr.round_rect(x, y, x2, y2, pick(10, 200), pick(10, 200));
                break;
            case 5:
                wr.arc_kind(0x081A, x, y, x2, y2, pick(x, x2), y, x, pick(y, y2));
                break;
            case 6: {
                // A stroke: a walk of short steps.
                std::vector<uint8_t> p;
                const int n = pick(2, 40);
                Writer::put16(p, n);
                int px = x, py = y;
                for (int i = 0; i < n; ++i) {
                    px = std::clamp(px + pick(-w / 20, w / 20), 0, w);
                    py = std::clamp(py + pick(-h / 20, h / 20), 0, h);
                    Writer::put16(p, px), Writer::put16(p, py);
                }
                wr.raw(0x0325, p);
                break;
            }
            default:
                wr.rectangle(x, y, x2, y2);
                break;
        }
        wr.select(0).remove(1).remove(0);
    }
    if (index % 4 == 0) {
        std::vector<uint32_t> px(32 * 24);
        for (size_t i = 0; i < px.size(); ++i) {
            px[i] = rgb(int(i * 7 % 256), int(i * 3 % 256), int(i % 256));
        }
        wr.stretch_dib(w / 4, h / 4, w / 3, h / 3, 0, 0, 32, 24, Writer::dib24(32, 24, px));
    }
    wr.font(-h / 12, "Arial").select(2).text_colour(rgb(0, 0, 0));
    wr.text_out(w / 20, h - h / 8, "CLIP" + std::to_string(index) + ".WMF");
    return wr.bytes();
}

int make(const fs::path& dir, int n, unsigned seed) {
    fs::create_directories(dir);
    std::mt19937 rng(seed);
    for (int i = 0; i < n; ++i) {
        const auto bytes = drawing(rng, i);
        char name[32];
        std::snprintf(name, sizeof name, "CLIP%04d.WMF", i);
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return 0;
}

int thumbs(const fs::path& dir, const fs::path& out, int threads, int size, int supersample) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".wmf" || ext == ".WMF")) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    fs::create_directories(out);
    std::atomic<size_t> next{0};
    std::atomic<int> damaged{0};
    const auto t0 = std::chrono::steady_clock::now();
    auto work = [&] {
        for (size_t i; (i = next++) < files.size();) {
            const mf::Loaded l = mf::load_file(files[i].string());
            if (!l) {
                ++damaged;
                continue;
            }
            const auto image = mf::render(*l.file, size, size, supersample);
            std::string error;
            if (!platform::gdi::png::write_file(
                    (out / files[i].filename().replace_extension(".png")).string(), image, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                ++damaged;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back(work);
    }
    for (auto& t : pool) {
        t.join();
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("thumbnails=%zu seconds=%.4f damaged=%d\n", files.size(), s, damaged.load());
    return damaged.load() == 0 ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: metafile_bench make DIR N [--seed S]\n"
                 "       metafile_bench thumbs DIR OUT [--threads T] [--size PX] "
                 "[--supersample K]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        return usage();
    }
    const std::string cmd = argv[1];
    auto option = [&](const char* name, int fallback) {
        for (int i = 4; i + 1 < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0) {
                return std::atoi(argv[i + 1]);
            }
        }
        return fallback;
    };
    if (cmd == "make") {
        return make(argv[2], std::atoi(argv[3]), static_cast<unsigned>(option("--seed", 1)));
    }
    if (cmd == "thumbs") {
        return thumbs(argv[2], argv[3], std::max(1, option("--threads", 2)),
                      std::clamp(option("--size", 96), 8, 1024),
                      std::clamp(option("--supersample", 4), 1, 8));
    }
    return usage();
}

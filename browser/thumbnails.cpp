/*
 * Draws clips into small images on worker threads and hands them out by index. want() replaces the
 * queue, work() takes from its front, draws with the lock released and stores the result for get()
 * to read. One mutex guards the queue, results, busy marks and stop flag, but the collection is
 * read without it, so it must outlive this object and stay unchanged.
 */
#include "browser/thumbnails.h"

#include <algorithm>
#include <unordered_set>

#include "platform/gdi/metafile.h"

namespace mf = platform::gdi::metafile;

namespace browser {

namespace {
constexpr int kSupersample = 4;
constexpr unsigned kMaxThreads = 8;
}  // namespace

Thumbnails::Thumbnails(const Collection& collection, int width, int height,
                       std::function<void()> ready, unsigned threads)
    : collection_(collection),
      width_(width),
      height_(height),
      ready_(std::move(ready)),
      done_(collection.clips.size()),
      busy_(collection.clips.size(), 0) {
    if (threads == 0) {
        // One core stays with the window.
        unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency() may return 0 when the count is unknown, which gives one worker; 4
        // cores give 3, and 16 give 15, cut to 8.
        threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxThreads);
    }
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

Thumbnails::~Thumbnails() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock so that a worker between testing its condition and going to sleep
        // cannot miss the wake-up. A drawing under way is finished first, so ready_ may still be
        // called during the join.
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

void Thumbnails::want(const std::vector<size_t>& clips) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        queue_.clear();
        for (size_t i : clips) {
            if (i < done_.size() && !done_[i] && !busy_[i]) {
                queue_.push_back(i);
            }
        }
        if (kept_ > kKept && !clips.empty()) {
            // Dropped: those furthest from what is wanted, until half the room is free.
            const std::unordered_set<size_t> wanted(clips.begin(), clips.end());
            const size_t centre = clips.front();
            std::vector<size_t> held;
            for (size_t i = 0; i < done_.size(); ++i) {
                if (done_[i] && !wanted.count(i)) {
                    held.push_back(i);
                }
            }
            auto distance = [centre](size_t i) { return i > centre ? i - centre : centre - i; };
            std::sort(held.begin(), held.end(),
                      [&](size_t a, size_t b) { return distance(a) > distance(b); });
            // With 1001 kept, the 501 furthest go and 500 stay; wanted clips are not in held, so
            // fewer go if it runs out.
            for (size_t k = 0; k < held.size() && kept_ > kKept / 2; ++k) {
                done_[held[k]].reset();
                --kept_;
            }
        }
    }
    wake_.notify_all();
}

std::shared_ptr<const Thumb> Thumbnails::get(size_t clip) const {
    std::lock_guard<std::mutex> hold(lock_);
    return clip < done_.size() ? done_[clip] : nullptr;
}

void Thumbnails::work() {
    for (;;) {
        size_t clip;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
            if (stop_) {
                return;
            }
            clip = queue_.front();
            queue_.pop_front();
            // Marked in the same locked step as the removal, so want() cannot queue a clip that is
            // already being drawn.
            busy_[clip] = 1;
        }
        auto thumb = std::make_shared<Thumb>();
        mf::Loaded loaded = mf::load_file(collection_.clips[clip].path.string());
        if (loaded) {
            thumb->image = mf::render(*loaded.file, width_, height_, kSupersample);
        } else {
            thumb->damage = loaded.damage.message();
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            busy_[clip] = 0;
            done_[clip] = std::move(thumb);
            ++kept_;
        }
        if (ready_) {
            ready_();
        }
    }
}

}  // namespace browser

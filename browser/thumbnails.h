// Thumbnails of a collection's clip-art, drawn on worker threads in the order the window
// asks for them (what is in view first), kept for a while and dropped when far from view.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/collection.h"
#include "platform/gdi/png.h"

namespace browser {

struct Thumb {
    std::string damage;  // why the file cannot be shown; empty when it drew
    platform::gdi::png::Image image;
};

class Thumbnails {
  public:
    // `ready` is called on a worker each time a thumbnail is done; it must be cheap and
    // safe from any thread.
    Thumbnails(const Collection& collection, int width, int height, std::function<void()> ready,
               unsigned threads = 0);
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // The clips wanted now, most wanted first; those asked for before and not begun are
    // forgotten. Kept thumbnails far from these are dropped once many are kept.
    void want(const std::vector<size_t>& clips);
    // The thumbnail if it is drawn, else null.
    std::shared_ptr<const Thumb> get(size_t clip) const;

    static constexpr size_t kKept = 1000;

  private:
    void work();

    const Collection& collection_;
    const int width_, height_;
    std::function<void()> ready_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<size_t> queue_;
    std::vector<std::shared_ptr<const Thumb>> done_;
    std::vector<char> busy_;  // being drawn
    size_t kept_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace browser

/*
 * Plays a display server from replies that the test sets beforehand, and records what was asked of
 * it. connect() hands out connections that hold no state of their own: the listing queue, the
 * captures and the records live in the source under one mutex. A new connection therefore goes on
 * in the script where the previous one stopped. The source must outlive its connections, which
 * refer back to it.
 */
#pragma once
// A scripted display server for tests: each listing answers the next scripted reply (the last one
// repeats), and each display id has its own capture reply.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display_source.hpp"

namespace dorv::platform::fake {

class FakeDisplaySource : public DisplaySource {
 public:
  using Listing = Result<std::vector<DisplayInfo>>;

  void fail_connect(std::string error) {
    std::lock_guard lock(mutex_);
    // Stays in force for later connects; an empty text lets them succeed again.
    connect_error_ = std::move(error);
  }
  void script_listings(std::vector<Listing> listings) {
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier script, but does not reset the listing count.
    listings_.assign(listings.begin(), listings.end());
  }
  void set_capture(std::uint32_t id, Result<RawCapture> capture) {
    std::lock_guard lock(mutex_);
    captures_.insert_or_assign(id, std::move(capture));
  }
  // One display with a solid picture: the common case.
  void single_display(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // Takes no lock here, because both setters lock the mutex themselves and it is not recursive.
    script_listings({std::vector<DisplayInfo>{{1, true, 0, 0, width, height}}});
    set_capture(1, solid(width, height, b, g, r));
  }
  static RawCapture solid(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    // Rows have no padding: a picture 2 wide and 3 high has 8 bytes per row and 24 in all. The
    // size_t keeps the product from wrapping at 32 bits.
    RawCapture raw{width, height, std::size_t{width} * 4, {}};
    raw.data.resize(raw.bytes_per_row * height);
    for (std::size_t i = 0; i < raw.data.size(); i += 4) {
      raw.data[i] = b;
      raw.data[i + 1] = g;
      raw.data[i + 2] = r;
      raw.data[i + 3] = 255;
    }
    return raw;
  }

  int listings_made() const {
    std::lock_guard lock(mutex_);
    return listings_made_;
  }
  std::vector<std::uint32_t> captured_ids() const {
    std::lock_guard lock(mutex_);
    return captured_;
  }

  Result<std::unique_ptr<DisplayConnection>> connect() override {
    std::lock_guard lock(mutex_);
    if (!connect_error_.empty()) return fail(connect_error_);
    return std::unique_ptr<DisplayConnection>(std::make_unique<Connection>(*this));
  }

 private:
  class Connection : public DisplayConnection {
   public:
    explicit Connection(FakeDisplaySource& source) : source_(source) {}
    Result<std::vector<DisplayInfo>> list_displays() override {
      std::lock_guard lock(source_.mutex_);
      ++source_.listings_made_;
      if (source_.listings_.empty()) return std::vector<DisplayInfo>{};
      // Copied before the pop, which would destroy the referenced element. With replies A and B
      // the calls answer A, B, B; without a script they answer an empty list.
      Listing next = source_.listings_.front();
      if (source_.listings_.size() > 1) source_.listings_.pop_front();
      return next;
    }
    Result<RawCapture> capture(const DisplayInfo& display) override {
      std::lock_guard lock(source_.mutex_);
      // Recorded before the lookup, so ids whose capture fails are listed too.
      source_.captured_.push_back(display.id);
      auto it = source_.captures_.find(display.id);
      if (it == source_.captures_.end()) return fail("no such display");
      return it->second;
    }

   private:
    FakeDisplaySource& source_;
  };

  mutable std::mutex mutex_;
  std::string connect_error_;
  std::deque<Listing> listings_;
  std::map<std::uint32_t, Result<RawCapture>> captures_;
  int listings_made_ = 0;
  std::vector<std::uint32_t> captured_;
};

}  // namespace dorv::platform::fake

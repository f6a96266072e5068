// A log sink for tests that can wait for a line. Shared with the threads that log, which may
// still log after a test has moved on.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace support {

class Logs {
 public:
  base::LogFunc func() {
    return [state = state_](std::string_view line) {
      {
        std::lock_guard lock(state->mu);
        state->lines.emplace_back(line);
      }
      state->changed.notify_all();
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mu);
    return state_->lines;
  }
  std::vector<std::string> startingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (std::string& line : lines()) {
      if (line.starts_with(prefix)) found.push_back(std::move(line));
    }
    return found;
  }
  // Only for "does it come at all": a slow machine must never fail a test.
  bool waitFor(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    return waitUntil([&](const std::string& each) { return each == line; }, limit);
  }
  bool waitForPrefix(std::string_view prefix, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    return waitUntil([&](const std::string& each) { return each.starts_with(prefix); }, limit);
  }

 private:
  bool waitUntil(const std::function<bool(const std::string&)>& match, std::chrono::seconds limit) const {
    std::unique_lock lock(state_->mu);
    return state_->changed.wait_for(lock, limit, [&] { return std::ranges::any_of(state_->lines, match); });
  }

  struct State {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace support

// Keeps every core busy for as long as it lives: one spinning thread per
// core, so that a test's threads are preempted at every point, as on a
// loaded machine, and races that need it show on every machine.
//
// Threads: the spinning threads only read the stop flag.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

class BusyCores {
 public:
  // All cores but `spare` of them.
  explicit BusyCores(unsigned spare = 0) {
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    const unsigned cores = all > spare ? all - spare : 1;
    for (unsigned i = 0; i < cores; ++i) {
      threads_.emplace_back([this] {
        volatile unsigned long spins = 0;
        while (!stop_) spins = spins + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t count() const { return threads_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

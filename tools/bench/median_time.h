// The benchmark's one way of timing a piece of work: the median of `runs`
// runs, in microseconds, so that one preempted run on a shared machine
// does not move the figure.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

template <typename Work>
double MedianMicroseconds(int runs, Work&& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

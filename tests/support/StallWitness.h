// A witness of the machine standing still.
//
// The virtual machines the tests run on stop a processor now and then for
// about 100 ms while the machine is busy, whatever runs on it: a SCHED_FIFO
// thread of the highest priority that sleeps 2 ms at a time wakes 66-100 ms
// late every few seconds while sanitized programs start and end beside it,
// and every late wake-up of the simulator's replies to RM4620 lined up with
// one. RM4620 reads a reply after a fixed wait (50 ms for the shortest), so
// such a stop at the wrong moment fails a transaction, and no program or
// priority can prevent it.
//
// Once started, one thread per processor, pinned to it at the highest
// priority the system allows, sleeps a little at a time and notes every
// wake-up that came 30 ms late or later. A test program that failed while
// the machine stood still says so, and ends with kStalledExit when nothing
// else failed it; its runner (rerun-after-stall) then runs it once more.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace StallWitness {

using Clock = std::chrono::steady_clock;

inline constexpr int kStalledExit = 75;  // EX_TEMPFAIL: the run is worth another try

struct Stall {
  Clock::time_point from;
  std::chrono::duration<double, std::milli> length;
  std::chrono::system_clock::time_point wallFrom;
  int processor = 0;
};

// Returns once every processor is watched; later calls do nothing.
void Start();

// The stops that overlap [from, to].
std::vector<Stall> Between(Clock::time_point from, Clock::time_point to);

// "processor 1 for 116 ms from 09:34:02.189"
std::string Describe(const Stall& stall);

}  // namespace StallWitness

// Threads kept for reuse by short tasks that each need a thread of their own.
//
// Starting a thread is dear on some systems: under Wine it clears about a megabyte of stack and
// asks the Wine server to set the thread up. A program that gives every request a thread pays
// that per request; here a thread whose task ended waits a while for the next one instead.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Runs `task` on a thread of its own: one that is waiting for work when there is one, else a
// new one, so a task never waits for another to end. After its task a thread waits for the next
// for some seconds, then ends. Throws std::system_error when a new thread is needed and none can
// be started.
void runOnSpareThread(std::function<void()> task);

// How many threads wait for a task right now.
std::size_t spareThreadsWaiting();

}  // namespace base

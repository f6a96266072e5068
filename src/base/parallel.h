// Indexed jobs on a few threads at once, taken in index order, where the first failure stops the
// rest: the work of the file step, whose files travel and are checked several at a time.
#pragma once

#include <cstddef>
#include <functional>

#include "base/context.h"
#include "base/errors.h"

namespace base {

using IndexedJob = std::function<Error(const Context& ctx, std::size_t index)>;

// Runs job(jobCtx, i) for every i in [0, count), each index taken in order by the next free one of
// at most `threads` threads (the caller's among them). The first job that fails cancels jobCtx, so
// the running jobs stop and no further one starts; its error is returned once every job has
// returned, and the errors the cancellation causes in the others are dropped. When `ctx` ends
// first, its error is returned.
Error forEachInParallel(const Context& ctx, std::size_t count, std::size_t threads, const IndexedJob& job);

}  // namespace base

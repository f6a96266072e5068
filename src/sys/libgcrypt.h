// libgcrypt must be set up once before its first use, whichever part of the program comes first.
#pragma once

namespace sys::detail {

// Idempotent and safe from any thread. Stops the program when the linked library is unusable.
void initLibgcrypt();

}  // namespace sys::detail

#pragma once

// Event lines end in "\n" alone, as the real router writes them; Windows would add "\r" in text
// mode.
void useBinaryStdout();

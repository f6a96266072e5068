#include "binary_stdout.h"

// Standard output has no text mode here.
void useBinaryStdout() {}

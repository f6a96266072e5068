/*
 * Changes the descriptor beneath stdout, so it covers later stdio writes.
 */
#include "binary_stdout.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void useBinaryStdout() { _setmode(_fileno(stdout), _O_BINARY); }

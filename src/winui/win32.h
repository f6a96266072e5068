// The Windows headers as the toolkit uses them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// winui::RGB takes the name; the macro would rewrite every call of it.
#undef RGB

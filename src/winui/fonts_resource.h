// Resource numbers of the embedded fonts, shared by fonts.rc and the code that loads them.
#pragma once

#define TAVURO_FONT_REGULAR 201
#define TAVURO_FONT_BOLD 202

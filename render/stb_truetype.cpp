// The one unit that compiles stb_truetype's code.
#define STB_TRUETYPE_IMPLEMENTATION
#include "render/stb_truetype_api.h"

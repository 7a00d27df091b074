// stb_truetype's declarations (Debian's libstb-dev); its code is compiled once, in
// render/stb_truetype.cpp.
#pragma once

#include <stb/stb_truetype.h>

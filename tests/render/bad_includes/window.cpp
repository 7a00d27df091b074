#include <SDL.h>
#include <GL/gl.h>
#include <vector>
#include <GLES3/gl3.h>
#include "desktop/game_window.h"
#include "view/view.h"

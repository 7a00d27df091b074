#include "menus/hub.h"

#pragma once
#include "../menus/hub.h"

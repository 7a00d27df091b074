#pragma once
#include <race/race_level_manager.h>

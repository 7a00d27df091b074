#pragma once
#include "protocol/clock.h"

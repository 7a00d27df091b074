#pragma once
#include "base/base.h"
#include "low/low.h"

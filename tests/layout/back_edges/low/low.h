#pragma once
#include "base/base.h"
#include "high/high.h"
#include "low/detail.h"
#include "rig.h"

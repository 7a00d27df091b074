#pragma once
#include "low/detail.h"

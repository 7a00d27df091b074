#pragma once
#include "platform/engine/log.h"

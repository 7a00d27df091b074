// The commands of duelrun-sim. Each prints one JSON summary line per phone on stdout.
#pragma once

#include "sim/options.h"

namespace duelrun::sim {

int runRunner(const Options& options);
int runEndless(const Options& options);
int runUnlock(const Options& options);
int runMatch(const Options& options);
int runRace(const Options& options);
int runFriends(const Options& options);
int runChallenge(const Options& options);

}  // namespace duelrun::sim

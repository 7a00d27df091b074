// What the two phones of a race say to each other through the room service, as both the phones
// and the room service's race record read it: the remote calls on the match manager's view (by
// their names on the wire, letter for letter), the template folders of the race's networked
// objects, and the layout of a runner's state stream.
#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/room/room_types.h"

namespace duelrun::room::race_calls {

// The match manager's view, the same on both phones; every call below travels on it.
inline constexpr ViewId kViewId = 1;

// Each comment: arguments, target.
inline constexpr char kLoadCharacterSelection[] = "Load_CharacterSelection";                // none, all
inline constexpr char kLoadGame[] = "LoadGame";                                             // none, others
inline constexpr char kLoadClientSideGame[] = "LoadClientSideGame";                         // none, others
inline constexpr char kRespondServertoLoadEnvironment[] = "RespondServertoLoadEnvironment";  // none, master
inline constexpr char kCallclienttoloadenvironment[] = "Callclienttoloadenvironment";        // none, others
inline constexpr char kCallservertostart[] = "Callservertostart";                            // none, master
inline constexpr char kGH[] = "GH";                                                         // int health, others
inline constexpr char kDestroyGO[] = "DestroyGO";                                           // int view id, master
inline constexpr char kUCS[] = "UCS";                                                       // none, others
inline constexpr char kFG[] = "FG";                                      // string winner id, all buffered
inline constexpr char kFruitPickedRPC[] = "FruitPickedRPC";              // string name, int view id, all buffered
inline constexpr char kReciver[] = "Reciver";                            // none, others: the keep-alive

// The keep-alive: a phone sends "Reciver" every period and counts its opponent lost after this
// long without one.
inline constexpr int kKeepAlivePeriodMs = 250;
inline constexpr int kKeepAliveSilenceMs = 3000;

// Template paths of networked objects: a folder and an item name.
inline constexpr std::string_view kRunnerFolder = "Players/";
inline constexpr std::string_view kTileFolder = "Sets/";

// A runner's stream record: [[x, y, z], [qx, qy, qz, qw], step, boosting, on the ground].
inline constexpr std::size_t kRunnerStreamValues = 5;
inline constexpr std::size_t kRunnerStreamPosition = 0;

}  // namespace duelrun::room::race_calls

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

// The fastest a runner moves, in units a second: at its speed plus its boost term. The speed rises
// in steps of 0.25 while below 20 (so never above 20.25), the boost term is 1 without a boost and
// at most 8 with one.
inline constexpr double kTopRunSpeed = 20.25 + 8;
// A runner that got past this z raced; one named the winner before it is an abandon, and its
// phone reports nothing.
inline constexpr double kReportLineZ = 100;
// Where both runners are made, before the start.
inline constexpr float kRunnerSpawnZ = -6.0f;

// A runner's stream record: [[x, y, z], [qx, qy, qz, qw], step, boosting, on the ground].
inline constexpr std::size_t kRunnerStreamValues = 5;
inline constexpr std::size_t kRunnerStreamPosition = 0;
// The owner writes a record of each runner this often; each takes the view's next sequence number.
inline constexpr int kRunnerStreamIntervalMs = 50;

}  // namespace duelrun::room::race_calls

// The remote calls both phones of a match send each other on the match manager's view 1,
// by their names on the wire (letter for letter), and what each carries.
#pragma once

namespace duelrun::RaceMessages {

inline constexpr const char* kLoadCharacterSelection = "Load_CharacterSelection";  // none, all
inline constexpr const char* kLoadGame = "LoadGame";                                // none, others
inline constexpr const char* kLoadClientSideGame = "LoadClientSideGame";            // none, others
inline constexpr const char* kRespondServertoLoadEnvironment = "RespondServertoLoadEnvironment";  // none, master
inline constexpr const char* kCallclienttoloadenvironment = "Callclienttoloadenvironment";        // none, others
inline constexpr const char* kCallservertostart = "Callservertostart";              // none, master
inline constexpr const char* kGH = "GH";                                            // int health, others
inline constexpr const char* kDestroyGO = "DestroyGO";                              // int view id, master
inline constexpr const char* kUCS = "UCS";                                          // none, others
inline constexpr const char* kFG = "FG";                                            // string winner, all buffered
inline constexpr const char* kFruitPickedRPC = "FruitPickedRPC";  // string name, int view id, all buffered
inline constexpr const char* kReciver = "Reciver";                                  // none, others

}  // namespace duelrun::RaceMessages

// The game's image in the stand-in: the address range 0x401000..0xD00000
// that the linker script reserves (section .gamemem), made executable and
// writable, filled with what the plugin expects at the game's addresses
// (the stand-in's own table, standin_game_table.h):
//  - the version word at 0x401000;
//  - a jump to our implementation at the address of every game function;
//  - the render engine object with its two function pointers;
//  - the game data (clock, time step, pause flag, menu page, camera, screen
//    size), copied from the simulated world before every event;
//  - at each hooked site the game's call (or, for the menu step, jump)
//    instruction, inside a small routine that raises the event the way the
//    game's code would: with a value in ECX, arguments on the stack, and a
//    callee in the convention the site implies. The callee records what it
//    was given and returns known values in EAX and EDX; the routine checks
//    that they arrive and that the stack is balanced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/world.h"

namespace StandinGameImage {

// The word at the start of the game's code, by which the plugin tells the
// executable's version; or a first page that cannot be read at all.
struct VersionWord {
    bool readable = true;
    uint32_t word = 0;
};

// Makes the range usable and writes everything (the rest of the range holds
// int3). False (with a message) when the range is not where the game's image
// must be.
bool Build(const VersionWord& version, std::string& problem);

// Copies the world's game data to the game's addresses.
void SyncGameData(const simhost::World& world);

// Runs the event's routine (its site, the plugin's hook if any, the callee).
// Appends a description of anything the callee or the routine saw wrong.
void RaiseAtSite(simhost::EventKind kind, std::vector<std::string>& problems);

// The five bytes at each hooked site, as the stand-in wrote them.
bool SiteIntact(simhost::EventKind kind);
// The site no longer calls (or jumps to) the game's callee: a hook is in place.
bool SiteHooked(simhost::EventKind kind);
std::uintptr_t SiteAddress(simhost::EventKind kind);

}  // namespace StandinGameImage

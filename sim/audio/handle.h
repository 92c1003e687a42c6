// Object handles of the audio engine: the FMOD pointers it hands out.
//
// A handle is a 32-bit value, whatever the pointer size, so the same engine
// serves the 32-bit Windows stand-in: bit 31 set (never a user-space address
// on 32-bit Windows, never null), a 15-bit slot generation in bits 16..30, a
// 12-bit slot index in bits 4..15 and the object kind in bits 2..3. The engine
// never dereferences one; it decodes the value and checks the generation
// against its slot, so a handle whose object is gone is detected, not used.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/engine.h"

namespace simaudio {

inline constexpr uint32_t kMaxSlots = 4096;  // per kind

uint32_t EncodeHandle(ObjectKind kind, uint32_t index, uint32_t generation);

struct DecodedHandle {
    ObjectKind kind = ObjectKind::None;
    uint32_t index = 0;
    uint32_t generation = 0;
};
// Splits a value into its fields; kind None for anything that is not shaped
// like a handle (null included).
DecodedHandle DecodeHandle(uintptr_t value);

// The slots of one kind. A slot holds the id of its live object (0 when free)
// and a generation that moves on at every release, so an old handle to the
// slot no longer matches. Generations survive Clear(): handles issued before
// an engine reset stay stale.
class SlotTable {
public:
    explicit SlotTable(ObjectKind kind) : kind_(kind) {}

    // A handle for a new object with this id; 0 when every slot is taken.
    uint32_t Acquire(int id);
    // The id behind a handle of this table's kind, 0 if stale or foreign.
    int Lookup(uintptr_t handle) const;
    // Whether a stale handle's slot has been handed to another object since
    // the handle's own object went (false for a live handle, a free slot not
    // reused since, or a value of another kind).
    bool HandedOn(uintptr_t handle) const;
    // The id a handle of this table's kind was issued with, live or stale,
    // since the last Clear(); -1 if it never was (another kind included).
    int IssuedId(uintptr_t handle) const;
    int IssuedId(const DecodedHandle& decoded) const;  // the same, decoded
    // Frees the slot of a live handle (a stale one is ignored).
    void Release(uintptr_t handle);
    // Frees every slot, advancing the generation of the used ones, and
    // forgets the ids issued.
    void Clear();

private:
    struct Slot {
        uint32_t generation = 1;
        int id = 0;
        // Id issued with each generation since the first issued after a
        // Clear() (`issuedBase`, 0 when none): four bytes per object, and
        // bounded, since once the generation wraps a handle value is issued
        // again and takes the new id.
        uint32_t issuedBase = 0;
        std::vector<int> issued;
    };
    ObjectKind kind_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;  // indices of free slots; the last freed is reused first
};

}  // namespace simaudio

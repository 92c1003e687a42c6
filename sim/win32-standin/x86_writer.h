// A tiny x86 assembler: writes the few instructions that the game stand-in's
// image and the hook tests' "game code" need, at a given address.
#pragma once

#include <cstdint>

// Emits 32-bit x86 machine code straight into memory at a running address, one byte at a time.
// Every emitter ends in Byte, which stores and advances, so call order is instruction order and
// Here() gives the address of the next instruction, usable as a jump target. The memory must
// already be writable, since nothing here allocates it or changes its protection.
class X86 {
public:
    explicit X86(std::uintptr_t at) : at_(at) {}
    std::uintptr_t Here() const { return at_; }

    void Byte(uint8_t b) { *reinterpret_cast<volatile uint8_t*>(at_++) = b; }
    // Low byte first, as x86 expects: 0x1234 is stored as 34 12. The comma operator guarantees
    // that order.
    void Word(uint16_t w) { Byte(static_cast<uint8_t>(w)), Byte(static_cast<uint8_t>(w >> 8)); }
    void Dword(uint32_t d) { Word(static_cast<uint16_t>(d)), Word(static_cast<uint16_t>(d >> 16)); }
    static uint32_t Addr(const volatile void* p) { return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

    void MovEcxImm(uint32_t v) { Byte(0xB9), Dword(v); }
    void MovEaxImm(uint32_t v) { Byte(0xB8), Dword(v); }
    void MovEdxImm(uint32_t v) { Byte(0xBA), Dword(v); }
    void PushImm(uint32_t v) { Byte(0x68), Dword(v); }
    void PushEbx() { Byte(0x53); }
    void PushEcx() { Byte(0x51); }
    void PopEcx() { Byte(0x59); }
    void PopEbx() { Byte(0x5B); }
    void MovEbxImm(uint32_t v) { Byte(0xBB), Dword(v); }
    void MovMemEax(uint32_t a) { Byte(0xA3), Dword(a); }
    void MovMemEdx(uint32_t a) { Byte(0x89), Byte(0x15), Dword(a); }
    void MovMemEcx(uint32_t a) { Byte(0x89), Byte(0x0D), Dword(a); }
    void MovMemEbx(uint32_t a) { Byte(0x89), Byte(0x1D), Dword(a); }
    void MovMemEsp(uint32_t a) { Byte(0x89), Byte(0x25), Dword(a); }
    // Loads [esp+disp]. On function entry, 0 reads the return address and 4 the first stack
    // argument; the CPU sign-extends disp, so keep it below 0x80.
    void MovEaxStack(uint8_t disp) { Byte(0x8B), Byte(0x44), Byte(0x24), Byte(disp); }
    void IncMem(uint32_t a) { Byte(0xFF), Byte(0x05), Dword(a); }
    void FldMem(uint32_t a) { Byte(0xD9), Byte(0x05), Dword(a); }                  // fld dword [a]
    void FstpMem(uint32_t a) { Byte(0xD9), Byte(0x1D), Dword(a); }                 // fstp dword [a]
    void FldcwMem(uint32_t a) { Byte(0xD9), Byte(0x2D), Dword(a); }                // fldcw word [a]
    void FnstcwMem(uint32_t a) { Byte(0xD9), Byte(0x3D), Dword(a); }               // fnstcw word [a]
    void LdmxcsrMem(uint32_t a) { Byte(0x0F), Byte(0xAE), Byte(0x15), Dword(a); }  // ldmxcsr [a]
    void StmxcsrMem(uint32_t a) { Byte(0x0F), Byte(0xAE), Byte(0x1D), Dword(a); }  // stmxcsr [a]
    // The immediate is sign-extended: 0x80 or more would lower esp.
    void AddEsp(uint8_t n) { Byte(0x83), Byte(0xC4), Byte(n); }
    void Ret() { Byte(0xC3); }
    void RetN(uint16_t n) { Byte(0xC2), Word(n); }
    void Nop() { Byte(0x90); }
    void Rel(uint8_t opcode, std::uintptr_t target) {
        Byte(opcode);
        // The displacement counts from the end of the instruction; at_ is already past the opcode,
        // hence the 4. A call at 0x1000 to 0x1010 stores 0x1010 - 0x1005 = 0x0B. Backward targets
        // wrap to the right negative value.
        Dword(static_cast<uint32_t>(target - (at_ + 4)));
    }
    void Call(std::uintptr_t target) { Rel(0xE8, target); }
    void Jmp(std::uintptr_t target) { Rel(0xE9, target); }

private:
    std::uintptr_t at_;
};

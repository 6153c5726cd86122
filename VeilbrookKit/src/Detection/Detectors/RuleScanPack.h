#pragma once

// The pack of a ruleset's scan cores, made at build time by RuleScan::pack and
// read by RuleScan::fromPack, and what the scan shares with it: the byte read
// for characters beyond ASCII, sets of bytes, and the scanner's database as
// read from a pack.

#include "Detection/Detectors/RuleScan.h"

#include <hs/hs.h>
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace veilbrook {

// The byte the scanner reads for every character beyond ASCII: a control
// character that also stands for itself. The cores name no byte above 0x7F,
// which keeps the scanner's class searches on their fast paths.
constexpr char kBeyondAscii = 0x1A;

using ByteSet = std::array<std::uint64_t, 4>;

inline bool holds(const ByteSet& set, unsigned char c)
{
    return (set[c / 64] >> (c % 64)) & 1u;
}

// Numbers the databases, each with its own number (see Scratch in RuleScan.cpp).
inline std::atomic<std::uint64_t> g_databaseSerials { 0 };

// The scanner's database, made in memory of its own whose pages are all
// there before it is written: one request instead of a fault per page.
struct RuleScan::Database {
    hs_database_t* db = nullptr;
    void* memory = MAP_FAILED;
    std::size_t size = 0;
    std::uint64_t serial = ++g_databaseSerials;

    // False when the bytes are not a database or the memory cannot be had.
    bool read(const char* bytes, std::size_t length)
    {
        if (hs_serialized_database_size(bytes, length, &size) != HS_SUCCESS || size == 0)
            return false;
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        if (hs_deserialize_database_at(bytes, length, static_cast<hs_database_t*>(memory)) != HS_SUCCESS)
            return false;
        db = static_cast<hs_database_t*>(memory);
        return true;
    }

    // A scratch area made for this database once, which each thread's own
    // area starts as a copy of: making an area checks the whole database
    // again, copying one does not. Nothing when the scanner cannot make it.
    const hs_scratch_t* prototype() const
    {
        std::call_once(m_prototypeOnce, [this] {
            if (db && hs_alloc_scratch(db, &m_prototype) != HS_SUCCESS)
                m_prototype = nullptr;
        });
        return m_prototype;
    }

    ~Database()
    {
        if (m_prototype)
            hs_free_scratch(m_prototype);
        if (memory != MAP_FAILED)
            munmap(memory, size);
    }

private:
    mutable std::once_flag m_prototypeOnce;
    mutable hs_scratch_t* m_prototype = nullptr;
};

} // namespace veilbrook

#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integer names used throughout the engine. Persisted and wire
// fields always use these, never long, wchar_t or size_t.
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// SPDX-FileCopyrightText: 2026 The 7segment developers
// SPDX-License-Identifier: MIT

#pragma once

// What 7segment-show puts on the four positions: integers, and the time of day.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace show {

inline constexpr int MinValue = -999;
inline constexpr int MaxValue = 9999;
inline constexpr uint8_t MinusPattern = 0x40; // segment g alone

// An integer from MinValue to MaxValue, blanks allowed around it; nothing else.
std::optional<int> parseValue(std::string_view text);

// Right-aligned, blank (or, with zeroPad, zero) positions in front and the
// minus just before the digits (or, padded, at the leftmost position).
// Needs SegmentTable filled.
std::array<uint8_t, 4> valuePatterns(int value, bool zeroPad);

enum class ClockFace { HoursMinutes, MinutesSeconds };

// hh:mm with the hours blank-padded, or mm:ss with both zero-padded.
std::array<uint8_t, 4> clockPatterns(const std::tm &time, ClockFace face);

} // namespace show

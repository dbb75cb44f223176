// Short test signals for the bundled samples, synthesised in integer
// arithmetic only, so that every compiler and system makes the same samples.
#pragma once

#include <cstdint>
#include <vector>

namespace opx::tool {

// A major chord (A, C sharp, E) struck once and fading.
std::vector<std::int16_t> Chord(std::uint32_t sample_rate, std::uint32_t count);
// A tone gliding from 50 Hz up to nearly half the sample rate.
std::vector<std::int16_t> Sweep(std::uint32_t sample_rate, std::uint32_t count);
// Voiced syllables with changing pitch and vowel colour, and breath between them.
std::vector<std::int16_t> Speech(std::uint32_t sample_rate, std::uint32_t count);

}  // namespace opx::tool

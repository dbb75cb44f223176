// The cases, a group to each file: the decoder against its floor, the host's
// way of playing a stream, and seeks through an hour.
#pragma once

#include <vector>

#include "bench/cases.h"
#include "bench/fixture.h"

namespace opx::bench {

// Decode, Skip, their floor and the plain decoder, in blocks of a render's
// bytes and of a read-ahead block, over random codes and an encoded signal.
void AddDecodeCases(std::vector<Case>& cases, const FixtureFiles& files);

// Each encoding played as the host plays it, beside the baselines that give
// the figures their scale. Throws when a way of playing misses some of a stream.
void AddPlayCases(std::vector<Case>& cases, const FixtureFiles& files);

// A seek back from the end of the hour and one forward across it.
void AddSeekCases(std::vector<Case>& cases, const FixtureFiles& files);
std::vector<SeekMemory> MeasureHourSeekMemory(const FixtureFiles& files);

}  // namespace opx::bench

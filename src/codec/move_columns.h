// The moves a level of the search has taken up, one column per field, so
// that a kernel reads one field of many moves in a row. A level's nodes are
// the moves it kept, so the nodes are held in the same columns. The columns
// are only ever resized, and their entries only ever moved, all together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "codec/search_kernels.h"

namespace opx {

struct MoveColumns {
  // The state the move reaches.
  std::vector<std::int32_t> step;
  std::vector<std::int32_t> accumulator;
  // Squared error since the last settled code, and the move's path (see
  // BeamSearch::Candidate).
  std::vector<std::uint64_t> cost;
  std::vector<std::uint64_t> path;
  // The squared error of the greedy continuation from the state, and the
  // state it ends in, so that a later level can carry it on.
  std::vector<std::uint64_t> continuation;
  std::vector<std::int32_t> end_step;
  std::vector<std::int32_t> end_accumulator;

  // Every column, named once: what Resize and Copy go over.
  auto Columns() { return std::tie(step, accumulator, cost, path, continuation, end_step, end_accumulator); }
  auto Columns() const {
    return std::tie(step, accumulator, cost, path, continuation, end_step, end_accumulator);
  }

  std::size_t size() const { return step.size(); }

  void Resize(std::size_t count) {
    std::apply([count](auto&... column) { (column.resize(count), ...); }, Columns());
  }

  // Entry `from` of `source` as entry `to`.
  void Copy(const MoveColumns& source, std::size_t from, std::size_t to) {
    std::apply(
        [&](auto&... column) {
          std::apply([&](const auto&... source_column) { ((column[to] = source_column[from]), ...); },
                     source.Columns());
        },
        Columns());
  }

  // The states from entry `first` on, and where their continuations end, as
  // the kernels take them.
  StateColumns States(std::size_t first) const { return {step.data() + first, accumulator.data() + first}; }
  StateColumns Ends(std::size_t first) const {
    return {end_step.data() + first, end_accumulator.data() + first};
  }
  EndColumns EndsToWrite(std::size_t first) {
    return {end_step.data() + first, end_accumulator.data() + first};
  }
};

}  // namespace opx

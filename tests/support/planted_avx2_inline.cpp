// Compiled for AVX2 like the search kernels, but with an inline function of
// external linkage kept out of line: the symbol check must name it.
namespace opx {

[[gnu::noinline]] inline int PlantedInlineSquare(int value) { return value * value; }

int PlantedKernelEntry(int value) { return PlantedInlineSquare(value) + 1; }

}  // namespace opx

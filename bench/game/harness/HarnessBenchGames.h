#pragma once
// The benchmarks of this program each keep one headless game for the run,
// and only one harness may live at a time: a benchmark ends the others'
// before it makes its own, and main ends the last one before the program's
// statics go.

class CGameHarness;

// The sample game's harness (SampleGameBench.cpp), made at first use; a
// benchmark that takes it starts its own game on it.
CGameHarness& SampleBenchHarness();
// Ends the sample game's harness (SampleGameBench.cpp), if made.
void EndSampleGameBench();
// Ends the sample adventure's harness (AdventureBench.cpp), if made.
void EndAdventureBench();

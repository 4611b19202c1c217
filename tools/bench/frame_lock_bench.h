// The benchmark's rows for the frame-locked stream: latency from the
// producer's send to the sample's arrival, the rate delivered against the
// rate stated, and the cost of a sample that repeats a converted frame.
#pragma once

// Prints the rows; the bench's own executable runs as the producer.
void PrintFrameLockRows();
// The latency rows alone: one client and four.
void PrintLatencyRows();

// When the bench is started as the clock producer (`--clock-producer
// numbered|unnumbered|silent`), runs it until killed and gives its exit code;
// otherwise -1.
int RunClockProducerIfAsked(int argc, wchar_t** argv);

// The benchmark's rows for the streaming thread's own cost on the matching
// path: its CPU time per sample against one copy of the frame at the
// stream's cadence, and the kernel calls and context switches each sample
// makes, on an idle machine and with every other core busy.
#pragma once

// Prints the rows; the bench's own executable runs as the producer.
void PrintStreamCostRows();

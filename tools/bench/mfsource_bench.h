// The benchmark's rows for the Media Foundation source: the work of one
// sample (Media Foundation's buffer and sample around the shared fill)
// beside the DirectShow pin's fill into a buffer it already has, with a
// real producer writing the matching frame; and what the global region
// mirror costs a producer with no source and with one that reads.
#pragma once

// Prints the rows. Starts Media Foundation for itself.
void PrintMediaSourceRows();

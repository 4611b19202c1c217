// The benchmark's rows for the producer application: its process's CPU
// time per frame sent at 1280 x 720, 30 a second, from a video device
// (camera 2 of the project, fed by the producer tool, in its YUY2 and its
// MJPG mode), against one copy of the frame it sends.
#pragma once

// Prints the rows. Registers two cameras in the prefix for the run and
// removes them after.
void PrintProducerAppRows();

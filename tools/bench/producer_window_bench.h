// The benchmark's rows for Quorvia Producer itself: the real program, its
// window shown and minimized, sending 1280 x 720 at 30 a second to camera 1
// from a picture, the screen and a YUY2 device (camera 2, fed by the
// producer tool); its process's CPU per frame sent, against one copy of the
// frame. They need a display: `./run bench` gives Wine one (Xvfb).
#pragma once

// Prints the rows, or a line saying why there are none. Needs cameras 1
// and 2 registered; `copyUs` is one copy of a 1280 x 720 RGB32 frame.
void PrintProducerWindowRows(double copyUs);

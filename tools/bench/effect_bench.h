// The benchmark's rows for the background effect: the network's run per
// frame with each model and each build of its operators (one core), the
// whole effect on a 1280 x 720 frame against one copy of the frame, and
// the stage fed at 30 frames a second.
#pragma once

void PrintEffectRows();

// The producer's ordinary work, done through the producer SDK: open the
// camera, send frames at the chosen rate, say when a client starts or
// stops using the camera, and close it (clients then show the
// placeholder) on Ctrl+C, after --stop-after, or at the end of the input.
#pragma once

#include "tools/producer/frame_source.h"
#include "tools/producer/options.h"

// Sends the loaded picture (moving test cards anew each frame) until
// stopped. The process's exit code.
int SendPictures(const ProducerOptions& options, const FrameSource& source);

// Sends raw frames read from standard input until it ends. The process's
// exit code.
int SendStandardInput(const ProducerOptions& options);

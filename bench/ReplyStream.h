#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "protocol/FrameDispatcher.h"

// Streams of replies as the PC receives them, and the dispatch they go through, for the
// receive-path benchmarks.
namespace ReplyStream {

// Whole reply frames back to back (the five reply layouts in turn, from controllers 1 to 16),
// at least bytes long. With noiseFraction above 0, random bytes are put between the frames so
// that about that share of the stream is noise. The same seed gives the same stream.
QByteArray make(std::size_t bytes, double noiseFraction, uint32_t seed = 1);

// A dispatcher whose handlers decode each reply's layout, as the window's and the command-line
// tool's handlers do before they format it; *handled counts the frames that reached one.
FrameDispatcher decodingDispatcher(std::size_t *handled);

} // namespace ReplyStream

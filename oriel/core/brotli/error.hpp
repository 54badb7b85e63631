#pragma once
// The decoder's one failure: the stream is malformed, truncated or too large. It is thrown deep
// inside the decoder and caught at its entry, which then answers "no value".

namespace oriel::brotli {

struct DecodeError {};

[[noreturn]] inline void fail() { throw DecodeError{}; }

}  // namespace oriel::brotli

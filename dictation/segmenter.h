#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace parlova {

// Where a long recording is cut into requests that the speech service can take whole.
struct SegmenterConfig {
    int64_t sampleRate = 16000;
    // The longest audio the service transcribes in one request.
    std::chrono::milliseconds limit{10000};
    // How far before the limit a cut may go, to land in a pause instead of inside a word.
    std::chrono::milliseconds search{4000};
};

// Follows a recording while it is captured and says where each segment ends. A segment is
// complete as soon as the audio not yet handed out reaches the limit; it then ends at the best
// pause within its last `search` span. What the segmenter has not cut at Stop is the last
// segment, so a recording no longer than the limit is never cut at all.
class Segmenter {
public:
    explicit Segmenter(SegmenterConfig config = {});
    ~Segmenter();
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    // Feeds the next captured samples, in order. Returns the end offsets (exclusive, counted in
    // samples from the start of the recording) of the segments completed by this block, oldest
    // first; usually none.
    std::vector<size_t> Push(std::span<const int16_t> samples);

    // Samples fed so far.
    size_t Fed() const { return fed_; }
    // Where the segment that is still open begins.
    size_t OpenSince() const { return cut_; }

private:
    SegmenterConfig config_;
    size_t fed_ = 0;
    size_t cut_ = 0;
};

}  // namespace parlova

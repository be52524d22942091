#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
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

class VoiceDetector;

// Follows a recording while it is captured and says where each segment ends. A segment is
// complete as soon as the audio not yet handed out holds the limit and more arrives; it then
// ends at the best pause within its last `search` span: the middle of the longest stretch
// without speech there, or, when nobody paused, the middle of its quietest 30 ms. What follows
// the cut starts the next segment, so no sample is lost or sent twice, and no segment is longer
// than the limit. What the segmenter has not cut at Stop is the last segment, so a recording no
// longer than the limit (exactly the limit included) is never cut at all.
//
// It keeps a few numbers per 10 ms frame of the open segment, never the audio itself.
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
    // What is kept of each 10 ms frame of the open segment.
    struct Frame {
        float power;  // mean square of its samples
        bool speech;
    };

    void takeFrame();
    size_t chooseCut() const;
    size_t frameBegin(size_t index) const { return (firstFrame_ + index) * frameSamples_; }

    SegmenterConfig config_;
    std::unique_ptr<VoiceDetector> detector_;
    size_t frameSamples_;
    size_t limit_;                  // in samples; 0 never cuts
    size_t search_;                 // in samples, at most limit_
    std::vector<int16_t> partial_;  // the frame being filled
    std::deque<Frame> frames_;      // from frame number firstFrame_ on
    size_t firstFrame_ = 0;
    size_t fed_ = 0;
    size_t cut_ = 0;
};

}  // namespace parlova

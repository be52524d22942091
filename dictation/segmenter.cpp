#include "dictation/segmenter.h"

namespace parlova {

// A first version that cuts at the limit itself; pauses are not looked for yet.
Segmenter::Segmenter(SegmenterConfig config) : config_(config) {}
Segmenter::~Segmenter() = default;

std::vector<size_t> Segmenter::Push(std::span<const int16_t> samples) {
    std::vector<size_t> cuts;
    const size_t limit = static_cast<size_t>(config_.sampleRate * config_.limit.count() / 1000);
    fed_ += samples.size();
    while (limit > 0 && fed_ - cut_ >= limit) {
        cut_ += limit;
        cuts.push_back(cut_);
    }
    return cuts;
}

}  // namespace parlova

// A dictation from its Start: every followInterval the new samples go into the segmenter, and
// each segment it completes is queued for sending while the recording goes on. At Stop the
// source hands over the whole recording, the next dictation gets the source, and what is left
// goes as the last segment.

#include <algorithm>
#include <span>

#include "dictation/listening_internal.h"
#include "dictation/segmenter.h"

namespace parlova {

void Listening::Impl::record(const DictationPtr& d) {
    const int64_t rate = source->SampleRate();
    const std::chrono::milliseconds limit = d->settings.segmentLimit;
    Segmenter segmenter({rate, limit, std::min(dictation_internal::kPauseSearch, limit)});
    std::vector<int16_t> open;  // the samples after the last cut
    size_t openSince = 0;
    std::vector<int16_t> fresh;
    auto follow = [&](std::span<const int16_t> samples) {
        open.insert(open.end(), samples.begin(), samples.end());
        for (size_t cut : segmenter.Push(samples)) {
            const size_t length = std::clamp(cut, openSince, openSince + open.size()) - openSince;
            auto segment = std::make_shared<const std::vector<int16_t>>(
                open.begin(), open.begin() + static_cast<std::ptrdiff_t>(length));
            open.erase(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(length));
            openSince += length;
            std::lock_guard lock(mu);
            queueLocked(d, std::move(segment));
        }
    };

    {
        std::unique_lock lock(mu);
        while (!shuttingDown && !d->stopRequested) {
            changed.wait_for(lock, config.followInterval,
                             [&] { return shuttingDown || d->stopRequested; });
            lock.unlock();
            fresh.clear();
            source->CopySince(segmenter.Fed(), fresh);
            follow(fresh);
            lock.lock();
        }
        if (shuttingDown) {
            lock.unlock();
            finish(d);  // joins the senders
            return;
        }
    }

    std::vector<int16_t> whole = source->Stop();
    handOver();
    if (whole.size() > segmenter.Fed()) {
        follow(std::span<const int16_t>(whole).subspan(segmenter.Fed()));
    }
    auto recording = std::make_shared<const std::vector<int16_t>>(std::move(whole));
    {
        std::lock_guard lock(mu);
        lastRecording = recording;
        if (d->segments.empty()) {
            // Never cut: the recording goes whole, as one request, even when it is empty.
            queueLocked(d, recording);
        } else if (!open.empty()) {
            queueLocked(d, std::make_shared<const std::vector<int16_t>>(std::move(open)));
        }
    }
    finish(d);
}

}  // namespace parlova

#pragma once

// Compares a recording with the signal that was fed to the virtual microphone, allowing for the
// start latency: which samples of the signal arrived, in order, and what happened to the rest.
//
// The signal is noise that is never 0, so silence in the recording is told apart from it, and
// any four consecutive samples say where in the signal they lie. A stretch of the signal that is
// missing is "dropped" when the recording jumps over it (the capture path lost it) and "dry" when
// silence stands in its place (the source ran out of data: the feeder, not the recorder, was
// late).

#include <algorithm>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace parlova::testing {

struct SignalMatch {
    int64_t fed = 0;         // samples of the signal
    int64_t arrived = 0;     // of those, found in the recording in order
    int64_t dropped = 0;     // missing, with nothing in their place
    int64_t dry = 0;         // missing, with silence in their place
    int64_t gaps = 0;        // missing stretches
    int64_t largestGap = 0;  // samples
    int64_t foreign = 0;     // recorded samples, not silence, that are not the signal

    int64_t Lost() const { return fed - arrived; }

    std::string Describe() const {
        std::ostringstream out;
        out << arrived << " of " << fed << " samples arrived; " << dropped << " dropped, " << dry
            << " replaced by silence, in " << gaps << " gaps (largest " << largestGap << "); "
            << foreign << " foreign samples";
        return out.str();
    }
};

// `count` samples of noise between -8000 and 8000, never 0, the same for the same seed.
inline std::vector<int16_t> NoiseSignal(size_t count, uint32_t seed) {
    std::vector<int16_t> out(count);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& sample : out) {
        state = state * 1664525u + 1013904223u;
        const auto value = static_cast<int>((state >> 8) % 16001) - 8000;
        sample = static_cast<int16_t>(value == 0 ? 1 : value);
    }
    return out;
}

inline SignalMatch MatchSignal(std::span<const int16_t> recording, std::span<const int16_t> fed) {
    constexpr size_t kKey = 4;
    auto keyAt = [](std::span<const int16_t> s, size_t i) {
        uint64_t key = 0;
        for (size_t k = 0; k < kKey; ++k) {
            key = (key << 16) | static_cast<uint16_t>(s[i + k]);
        }
        return key;
    };
    std::unordered_map<uint64_t, size_t> where;
    for (size_t i = 0; i + kKey <= fed.size(); ++i) {
        where.emplace(keyAt(fed, i), i);
    }

    SignalMatch m;
    m.fed = static_cast<int64_t>(fed.size());
    size_t expected = 0;       // the next signal sample the recording should hold
    int64_t silenceSince = 0;  // zeros recorded since the last matched stretch
    auto missing = [&](size_t from, size_t to, int64_t silence) {
        if (to <= from) {
            return;
        }
        const auto length = static_cast<int64_t>(to - from);
        ++m.gaps;
        m.largestGap = std::max(m.largestGap, length);
        // Silence of at least half the gap's length stood in for it.
        (silence * 2 >= length ? m.dry : m.dropped) += length;
    };
    size_t i = 0;
    while (i < recording.size()) {
        if (recording[i] == 0) {
            ++silenceSince;
            ++i;
            continue;
        }
        auto found = i + kKey <= recording.size() ? where.find(keyAt(recording, i)) : where.end();
        if (found == where.end() || found->second < expected) {
            ++m.foreign;
            ++i;
            continue;
        }
        size_t p = found->second;
        // Silence before the signal begins is the start latency, not a gap.
        missing(expected, p, expected == 0 ? 0 : silenceSince);
        size_t length = 0;
        while (i + length < recording.size() && p + length < fed.size() &&
               recording[i + length] == fed[p + length]) {
            ++length;
        }
        m.arrived += static_cast<int64_t>(length);
        expected = p + length;
        i += length;
        silenceSince = 0;
    }
    missing(expected, fed.size(), silenceSince);
    return m;
}

}  // namespace parlova::testing

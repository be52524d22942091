#pragma once

// Sounds for the recogniser's tests: pink noise at a speaking level, and silence.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace parlova::testing {

// Pink noise (Paul Kellet's filter over white noise) at 16 kHz, peaking near -12 dBFS: to the
// recogniser it is as loud as speech, and it holds no words.
inline std::vector<int16_t> PinkNoise(double seconds, uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<int16_t> out(static_cast<size_t>(seconds * 16000));
    for (int16_t& s : out) {
        const double w = white(gen);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        s = static_cast<int16_t>(std::clamp(pink * 0.11 * 32767.0, -32767.0, 32767.0));
    }
    return out;
}

}  // namespace parlova::testing

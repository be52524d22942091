#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/error.h"

namespace parlova {

// The bytes of a WAV file holding mono 16-bit PCM: the canonical 44-byte RIFF header, then the
// samples little-endian. Saving a recording and sending one to a transcription server both write
// this. The caller keeps the sizes within RIFF's 32 bits (37 hours at 16 kHz).
inline std::string WavBytes(std::span<const int16_t> samples, uint32_t sampleRate) {
    auto put = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    };
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);              // size of the format chunk
    put(out, 1, 2);               // PCM
    put(out, 1, 2);               // mono
    put(out, sampleRate, 4);      // samples per second
    put(out, sampleRate * 2, 4);  // bytes per second
    put(out, 2, 2);               // bytes per frame
    put(out, 16, 2);              // bits per sample
    out += "data";
    put(out, dataBytes, 4);
    for (const int16_t s : samples) {
        put(out, static_cast<uint16_t>(s), 2);
    }
    return out;
}

// Writes mono 16-bit samples as a WAV file (WavBytes). The error names the file and the cause
// (a recording too long for RIFF's sizes, a folder that does not exist, a full disk); a file
// left half written is removed. In parlova_wav.
Error WriteWav(const std::string& path, std::span<const int16_t> samples, int64_t sampleRate);

}  // namespace parlova

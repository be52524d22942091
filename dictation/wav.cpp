#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "dictation/dictation.h"

namespace parlova {

namespace {

void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

}  // namespace

Error WriteWav(const std::string& path, std::span<const int16_t> samples, int64_t sampleRate) {
    // RIFF sizes are 32-bit: 37 hours of 16 kHz mono, more than any dictation.
    const uint64_t dataBytes = uint64_t{samples.size()} * 2;
    if (dataBytes > std::numeric_limits<uint32_t>::max() - 36 || sampleRate <= 0 ||
        sampleRate > std::numeric_limits<int32_t>::max() / 2) {
        return Error{"Cannot save " + path + ": the recording is too long for a WAV file"};
    }
    const auto rate = static_cast<uint32_t>(sampleRate);
    std::string out = "RIFF";
    putLittle(out, static_cast<uint32_t>(36 + dataBytes), 4);
    out += "WAVEfmt ";
    putLittle(out, 16, 4);        // size of the format chunk
    putLittle(out, 1, 2);         // PCM
    putLittle(out, 1, 2);         // mono
    putLittle(out, rate, 4);      // samples per second
    putLittle(out, rate * 2, 4);  // bytes per second
    putLittle(out, 2, 2);         // bytes per frame
    putLittle(out, 16, 2);        // bits per sample
    out += "data";
    putLittle(out, static_cast<uint32_t>(dataBytes), 4);
    out.reserve(out.size() + dataBytes);
    for (const int16_t s : samples) {
        putLittle(out, static_cast<uint16_t>(s), 2);
    }

    auto failure = [&](int err) {
        return Error{"Cannot save " + path + ": " + std::strerror(err)};
    };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return failure(errno);
    }
    const size_t written = std::fwrite(out.data(), 1, out.size(), file);
    const int writeErr = errno;
    // A full disk may only show when the buffered rest is flushed at close.
    if (std::fclose(file) != 0 || written != out.size()) {
        const int err = written != out.size() ? writeErr : errno;
        std::remove(path.c_str());
        return failure(err != 0 ? err : EIO);
    }
    return {};
}

}  // namespace parlova

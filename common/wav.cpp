#include "common/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace parlova {

Error WriteWav(const std::string& path, std::span<const int16_t> samples, int64_t sampleRate) {
    // RIFF sizes are 32-bit: 37 hours of 16 kHz mono, more than any dictation.
    const uint64_t dataBytes = uint64_t{samples.size()} * 2;
    if (dataBytes > std::numeric_limits<uint32_t>::max() - 36 || sampleRate <= 0 ||
        sampleRate > std::numeric_limits<int32_t>::max() / 2) {
        return Error{"Cannot save " + path + ": the recording is too long for a WAV file"};
    }
    const std::string out = WavBytes(samples, static_cast<uint32_t>(sampleRate));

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

#include "test_model.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace parlova::testing {

namespace {

using local_internal::ModelShape;
using local_internal::TensorSpec;

// xorshift64*: fast, and the same file for the same seed on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // Uniform in [-1, 1).
    float symmetric() { return static_cast<float>(next() >> 40) / static_cast<float>(1 << 23) - 1; }

private:
    uint64_t state_;
};

// IEEE half precision, rounded to nearest; what is too small for a normal half becomes zero.
uint16_t toHalf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffff;
    if (exponent <= 0) {
        return sign;
    }
    if (exponent >= 31) {
        return static_cast<uint16_t>(sign | 0x7bff);  // the largest finite half
    }
    mantissa += 0x1000;  // round the 13 bits that go
    uint32_t half = (static_cast<uint32_t>(exponent) << 10) + (mantissa >> 13);
    if (half >= 0x7c00) {
        half = 0x7bff;
    }
    return static_cast<uint16_t>(sign | half);
}

class Writer {
public:
    explicit Writer(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}
    bool ok() const { return static_cast<bool>(out_); }
    template <class T>
    void value(T v) {
        out_.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(const void* data, size_t n) {
        out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    }
    bool close() {
        out_.close();
        return !out_.fail();
    }

private:
    std::ofstream out_;
};

// How the values of one tensor are drawn: a constant, or uniform with this spread.
struct Fill {
    float constant = 0;
    float spread = 0;
};

Fill fillFor(const TensorSpec& t) {
    const std::string& n = t.name;
    auto endsWith = [&](std::string_view suffix) {
        return n.size() >= suffix.size() &&
               n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith("ln.weight") || endsWith("ln_post.weight") || endsWith("_ln.weight")) {
        return {1, 0};
    }
    if (endsWith(".bias")) {
        return {0, 0};
    }
    if (n.find("embedding") != std::string::npos) {
        return {0, 0.02f};
    }
    // Weights keep the activations' scale: variance 1 / fan-in.
    const double fanIn =
        t.dims == 3 ? static_cast<double>(t.ne[0] * t.ne[1]) : static_cast<double>(t.ne[0]);
    return {0, static_cast<float>(std::sqrt(3.0 / fanIn))};
}

Error fail(const std::string& path, const std::string& why) {
    return Error{"Cannot write the test model \"" + path + "\": " + why};
}

}  // namespace

std::vector<std::string> TestVocabulary() {
    std::vector<std::string> v;
    std::set<std::string> seen;
    auto add = [&](std::string token) {
        if (seen.insert(token).second) {
            v.push_back(std::move(token));
        }
    };
    for (int b = 0; b < 256; ++b) {
        add(std::string(1, static_cast<char>(b)));
    }
    for (const char* word :
         {" a",     " the", " to",      " je",    " to",     " se",    " na",    " hlas",
          " dobrý", " den", " hello",   " world", " diktát", " věta",  " slovo", " text",
          "ing",    "ed",   " Parlova", " Praha", " rychle", " přesně"}) {
        add(word);
    }
    for (const char* mark : {".", ",", "?", "!", " -", "...", "'s", "n't", "-li", " %", " $", "\"",
                             " (", ")", ":", ";", " –", "“", "„"}) {
        add(mark);
    }
    static const char* const kSyllables[] = {"ka", "lo", "me", "ni", "po", "ru", "sa", "te",
                                             "vy", "za", "bo", "di", "fe", "gu", "hi", "jo",
                                             "ku", "la", "mo", "ne", "pi", "ra", "si", "to"};
    constexpr size_t kCount = sizeof kSyllables / sizeof kSyllables[0];
    for (size_t i = 0; v.size() < static_cast<size_t>(local_internal::kFileVocabTokens); ++i) {
        std::string word = " ";
        for (size_t k = i;; k /= kCount) {
            word += kSyllables[k % kCount];
            if (k < kCount) {
                break;
            }
        }
        add(word);
    }
    return v;
}

Error WriteTestModel(const std::string& path, const ModelShape& shape,
                     const TestModelOptions& options) {
    Writer w(path);
    if (!w.ok()) {
        return fail(path, std::strerror(errno));
    }
    Random random(options.seed);
    w.value(local_internal::kModelMagic);
    for (int32_t field : {shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead,
                          shape.nAudioLayer, shape.nTextCtx, shape.nTextState, shape.nTextHead,
                          shape.nTextLayer, shape.nMels, shape.ftype}) {
        w.value(field);
    }
    w.value(shape.nMels);
    w.value(local_internal::kMelFftBins);
    for (int i = 0; i < shape.nMels * local_internal::kMelFftBins; ++i) {
        w.value((random.symmetric() + 1) * 0.005f);
    }
    std::vector<std::string> vocabulary = TestVocabulary();
    if (options.vocabularyTokens > 0 && options.vocabularyTokens < vocabulary.size()) {
        vocabulary.resize(options.vocabularyTokens);
    }
    w.value(static_cast<int32_t>(vocabulary.size()));
    int32_t wordId = -1;
    for (size_t i = 0; i < vocabulary.size(); ++i) {
        w.value(static_cast<uint32_t>(vocabulary[i].size()));
        w.bytes(vocabulary[i].data(), vocabulary[i].size());
        if (vocabulary[i] == kNoSpeechWord) {
            wordId = static_cast<int32_t>(i);
        }
    }

    // For the no-speech model: the decoder's last norm gives every position the same vector,
    // which points at the no-speech token first and at one word second.
    std::vector<float> direction(static_cast<size_t>(shape.nTextState));
    for (float& d : direction) {
        d = random.symmetric();
    }
    double norm = 0;
    for (float d : direction) {
        norm += d * d;
    }
    for (float& d : direction) {
        d = static_cast<float>(d / std::sqrt(norm));
    }

    std::vector<char> buffer;
    for (const TensorSpec& t : local_internal::expectedTensors(shape)) {
        w.value(t.dims);
        w.value(static_cast<int32_t>(t.name.size()));
        w.value(t.type);
        for (int d = 0; d < t.dims; ++d) {
            w.value(static_cast<int32_t>(t.ne[d]));
        }
        w.bytes(t.name.data(), t.name.size());

        const Fill fill = fillFor(t);
        const size_t count = static_cast<size_t>(t.ne[0] * t.ne[1] * t.ne[2]);
        const size_t rowLength = static_cast<size_t>(t.ne[0]);
        std::vector<float> values(count);
        for (float& x : values) {
            x = fill.constant + fill.spread * (fill.spread > 0 ? random.symmetric() : 0.0f);
        }
        if (options.noSpeech) {
            if (t.name == "decoder.ln.weight") {
                std::fill(values.begin(), values.end(), 0.0f);
            } else if (t.name == "decoder.ln.bias") {
                values.assign(direction.begin(), direction.end());
            } else if (t.name == "decoder.token_embedding.weight" && wordId >= 0) {
                for (size_t k = 0; k < rowLength; ++k) {
                    values[static_cast<size_t>(kNoSpeechToken) * rowLength + k] = 30 * direction[k];
                    values[static_cast<size_t>(wordId) * rowLength + k] = 25 * direction[k];
                }
            }
        }
        if (t.type == 0) {
            w.bytes(values.data(), values.size() * sizeof(float));
        } else if (t.type == 1) {
            std::vector<uint16_t> halves(values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                halves[i] = toHalf(values[i]);
            }
            w.bytes(halves.data(), halves.size() * sizeof(uint16_t));
        } else {
            return fail(path, "only f32 and f16 models can be generated");
        }
    }
    if (!w.close()) {
        return fail(path, std::strerror(errno));
    }
    return {};
}

namespace {

struct Store {
    std::mutex mu;
    std::string folder;
    int folders = 0;
    Result<std::string> tiny{{}, Error{"not made"}};
    Result<std::string> tinyNoSpeech{{}, Error{"not made"}};
    bool madeTiny = false;
    bool madeNoSpeech = false;

    ~Store() {
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    std::string base() {
        if (folder.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "parlova-models-XXXXXX").string();
            if (::mkdtemp(pattern.data())) {
                folder = pattern;
            }
        }
        return folder;
    }
};

Store& store() {
    static Store s;
    return s;
}

constexpr const char* kTinyName = "ggml-tiny-random.bin";
constexpr const char* kNoSpeechName = "ggml-tiny-nospeech.bin";

TestModelOptions noSpeechOptions() {
    TestModelOptions options;
    options.noSpeech = true;
    return options;
}

Error writeInto(const std::string& folder, const std::string& name,
                const TestModelOptions& options) {
    const std::string path = folder + "/" + name;
    const std::string part = path + ".part";
    if (Error err = WriteTestModel(part, local_internal::tinyShape(), options)) {
        return err;
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    return ec ? Error{"Cannot name the test model \"" + path + "\": " + ec.message()} : Error{};
}

Result<std::string> make(const std::string& name, const TestModelOptions& options) {
    if (const char* shared = std::getenv("PARLOVA_TEST_MODELS")) {
        const std::string path = std::string(shared) + "/" + name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            return {path, {}};
        }
    }
    const std::string folder = store().base();
    if (Error err = writeInto(folder, name, options)) {
        return {{}, err};
    }
    return {folder + "/" + name, {}};
}

}  // namespace

Result<std::string> TestModels::Tiny() {
    Store& s = store();
    std::lock_guard lock(s.mu);
    if (!s.madeTiny) {
        s.tiny = make(kTinyName, {});
        s.madeTiny = true;
    }
    return s.tiny;
}

Result<std::string> TestModels::TinyNoSpeech() {
    Store& s = store();
    std::lock_guard lock(s.mu);
    if (!s.madeNoSpeech) {
        s.tinyNoSpeech = make(kNoSpeechName, noSpeechOptions());
        s.madeNoSpeech = true;
    }
    return s.tinyNoSpeech;
}

Error TestModels::WriteSet(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (Error err = writeInto(folder, kTinyName, {})) {
        return err;
    }
    return writeInto(folder, kNoSpeechName, noSpeechOptions());
}

std::string TestModels::Folder() {
    Store& s = store();
    std::lock_guard lock(s.mu);
    const std::string path = s.base() + "/f" + std::to_string(++s.folders);
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace parlova::testing

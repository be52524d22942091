#include "local/model_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace parlova::local_internal {

namespace {

// Far above any published model and far below what overflows the arithmetic below.
constexpr int32_t kMaxState = 8192;
constexpr int32_t kMaxLayers = 128;
constexpr int32_t kMaxHeads = 128;
constexpr int32_t kMinVocab = 51864;  // the English-only models; multilingual ones have more
constexpr int32_t kMaxVocab = 52000;
constexpr uint32_t kMaxTokenBytes = 1024;
constexpr int32_t kMaxNameBytes = 256;

// One place for the message that starts every error, so they all name the file alike.
struct Complaint {
    std::string subject;  // "The model file \"/path\"", or "The model data"
    Error operator()(const std::string& what) const {
        return Error{subject + " " + what, ErrorKind::Settings};
    }
};

template <class T>
bool readValue(ByteSource& source, T& value) {
    // The files are little-endian, as is every processor Parlova is built for.
    return source.read(&value, sizeof value);
}

class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            const auto end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<uint64_t>(end);
            in_.seekg(0);
        }
    }
    bool open() const { return static_cast<bool>(in_); }
    bool read(void* out, size_t n) override {
        if (n > size_ - pos_) {
            return false;
        }
        in_.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        if (!in_) {
            return false;
        }
        pos_ += n;
        return true;
    }
    bool skip(uint64_t n) override {
        if (n > size_ - pos_) {
            return false;
        }
        pos_ += n;
        // A token's few bytes are passed over in the stream's buffer: a seek drops the buffer,
        // and the next read fills it again, once for each of the 51,865 tokens.
        if (n <= kShortSkip) {
            in_.ignore(static_cast<std::streamsize>(n));
        } else {
            in_.seekg(static_cast<std::streamoff>(pos_));
        }
        return static_cast<bool>(in_);
    }
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return size_; }

private:
    static constexpr uint64_t kShortSkip = 4096;
    std::ifstream in_;
    uint64_t size_ = 0;
    uint64_t pos_ = 0;
};

class BufferSource : public ByteSource {
public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    bool read(void* out, size_t n) override {
        if (n > bytes_.size() - pos_) {
            return false;
        }
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool skip(uint64_t n) override {
        if (n > bytes_.size() - pos_) {
            return false;
        }
        pos_ += n;
        return true;
    }
    uint64_t position() const override { return pos_; }
    uint64_t size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    uint64_t pos_ = 0;
};

std::string sizeName(int32_t audioLayers) {
    switch (audioLayers) {
        case 4:
            return "tiny";
        case 6:
            return "base";
        case 12:
            return "small";
        case 24:
            return "medium";
        case 32:
            return "large";
        default:
            return "unknown";
    }
}

// The shape's numbers, each against what the engine can run with: it builds its buffers from
// them before it reads a weight.
std::string shapeProblem(const ModelShape& s) {
    if (s.nVocab < kMinVocab || s.nVocab > kMaxVocab) {
        return "has a vocabulary of " + std::to_string(s.nVocab) + " tokens";
    }
    if (s.nAudioCtx != kAudioCtx || s.nTextCtx != kTextCtx) {
        return "has context sizes " + std::to_string(s.nAudioCtx) + " and " +
               std::to_string(s.nTextCtx) + " instead of 1500 and 448";
    }
    if (s.nMels != 80 && s.nMels != 128) {
        return "has " + std::to_string(s.nMels) + " mel bands instead of 80 or 128";
    }
    const int32_t states[] = {s.nAudioState, s.nTextState};
    const int32_t heads[] = {s.nAudioHead, s.nTextHead};
    for (int i = 0; i < 2; ++i) {
        if (states[i] < 1 || states[i] > kMaxState || heads[i] < 1 || heads[i] > kMaxHeads ||
            states[i] % heads[i] != 0 || states[i] % 32 != 0) {
            return "has a layer width of " + std::to_string(states[i]) + " with " +
                   std::to_string(heads[i]) + " attention heads";
        }
    }
    if (s.nAudioState != s.nTextState) {
        return "has an encoder and a decoder of different widths";
    }
    if (s.nAudioLayer < 1 || s.nAudioLayer > kMaxLayers || s.nTextLayer < 1 ||
        s.nTextLayer > kMaxLayers) {
        return "has " + std::to_string(s.nAudioLayer) + " encoder and " +
               std::to_string(s.nTextLayer) + " decoder layers";
    }
    uint64_t blockBytes = 0, blockElements = 0;
    const int32_t w = s.ftype < 0 || s.ftype / 1000 > 2 ? -1 : weightType(s.ftype % 1000);
    if (w < 0 || !typeBlock(w, blockBytes, blockElements) ||
        s.nAudioState % static_cast<int64_t>(blockElements) != 0) {
        return "stores its weights in a form this version cannot read (type " +
               std::to_string(s.ftype) + ")";
    }
    return {};
}

Result<ModelFileFacts> walk(ByteSource& source, const Complaint& complain) {
    auto fail = [&](const std::string& what) -> Result<ModelFileFacts> {
        return {{}, complain(what)};
    };
    const std::string incomplete =
        "ends early: it is incomplete, perhaps a download that "
        "was cut off";
    uint32_t magic = 0;
    if (!readValue(source, magic) || magic != kModelMagic) {
        return fail("is not a whisper.cpp model file");
    }
    ModelShape s;
    int32_t* fields[] = {&s.nVocab,      &s.nAudioCtx, &s.nAudioState, &s.nAudioHead,
                         &s.nAudioLayer, &s.nTextCtx,  &s.nTextState,  &s.nTextHead,
                         &s.nTextLayer,  &s.nMels,     &s.ftype};
    for (int32_t* field : fields) {
        if (!readValue(source, *field)) {
            return fail(incomplete);
        }
    }
    if (const std::string problem = shapeProblem(s); !problem.empty()) {
        return fail(problem + ", which is not a whisper model this version can use");
    }

    int32_t melBands = 0, fftBins = 0;
    if (!readValue(source, melBands) || !readValue(source, fftBins)) {
        return fail(incomplete);
    }
    if (melBands != s.nMels || fftBins != kMelFftBins) {
        return fail("has a mel filter bank that does not fit the model");
    }
    if (!source.skip(static_cast<uint64_t>(melBands) * static_cast<uint64_t>(fftBins) * 4)) {
        return fail(incomplete);
    }

    int32_t tokens = 0;
    if (!readValue(source, tokens)) {
        return fail(incomplete);
    }
    if (tokens < 1 || tokens > s.nVocab) {
        return fail("has a vocabulary of " + std::to_string(tokens) + " tokens for a model of " +
                    std::to_string(s.nVocab));
    }
    bool hasSpace = false;
    for (int32_t i = 0; i < tokens; ++i) {
        uint32_t length = 0;
        if (!readValue(source, length)) {
            return fail(incomplete);
        }
        if (length > kMaxTokenBytes) {
            return fail("has a damaged vocabulary (token " + std::to_string(i) + " is " +
                        std::to_string(length) + " bytes long)");
        }
        if (length == 1 && !hasSpace) {
            char c = 0;
            if (!source.read(&c, 1)) {
                return fail(incomplete);
            }
            // The engine looks the blank token up by its text and fails without it.
            hasSpace = c == ' ';
        } else if (!source.skip(length)) {
            return fail(incomplete);
        }
    }
    if (!hasSpace) {
        return fail("has a vocabulary without the blank token");
    }

    std::map<std::string, TensorSpec> expected;
    for (TensorSpec& t : expectedTensors(s)) {
        std::string name = t.name;
        expected.emplace(std::move(name), std::move(t));
    }
    std::set<std::string> seen;
    while (source.position() < source.size()) {
        int32_t dims = 0, nameBytes = 0, type = 0;
        if (!readValue(source, dims) || !readValue(source, nameBytes) || !readValue(source, type)) {
            return fail(incomplete);
        }
        if (dims < 1 || dims > 3 || nameBytes < 1 || nameBytes > kMaxNameBytes) {
            return fail("has a damaged tensor header at byte " +
                        std::to_string(source.position() - 12));
        }
        int32_t ne[3] = {1, 1, 1};
        for (int32_t d = 0; d < dims; ++d) {
            if (!readValue(source, ne[d])) {
                return fail(incomplete);
            }
        }
        std::string name(static_cast<size_t>(nameBytes), '\0');
        if (!source.read(name.data(), name.size())) {
            return fail(incomplete);
        }
        const auto it = expected.find(name);
        if (it == expected.end()) {
            return fail("holds a tensor this model does not have (" + name.substr(0, 64) + ")");
        }
        const TensorSpec& want = it->second;
        if (!seen.insert(name).second) {
            return fail("holds the tensor " + name + " twice");
        }
        if (ne[0] != want.ne[0] || ne[1] != want.ne[1] || ne[2] != want.ne[2] ||
            type != want.type) {
            return fail("has the tensor " + name + " in a shape or type the model does not use");
        }
        if (!source.skip(tensorBytes(want))) {
            return fail(incomplete);
        }
    }
    if (seen.size() != expected.size()) {
        return fail(incomplete);
    }
    ModelFileFacts facts;
    facts.shape = s;
    facts.size = sizeName(s.nAudioLayer);
    facts.multilingual = s.nVocab >= 51865;
    facts.fileBytes = source.size();
    return {facts, {}};
}

}  // namespace

Result<ModelFileFacts> checkModel(ByteSource& source) {
    return walk(source, Complaint{"The model data"});
}

Result<ModelFileFacts> checkModelFile(const std::string& path) {
    const Complaint complain{"The model file \"" + path + "\""};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {{},
                complain(ec || !std::filesystem::exists(path, ec) ? "does not exist"
                                                                  : "is not a file")};
    }
    FileSource source(path);
    if (!source.open()) {
        return {{}, complain("cannot be read (" + std::string(std::strerror(errno)) + ")")};
    }
    return walk(source, complain);
}

Result<ModelFileFacts> checkModelBytes(std::string_view bytes) {
    BufferSource source(bytes);
    return checkModel(source);
}

}  // namespace parlova::local_internal

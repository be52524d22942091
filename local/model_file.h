#pragma once

// The layout of a whisper.cpp model file (ggml's older single-file format), and a check that
// walks a file through it before the engine sees the file. Internal to local/, its tests, the
// generator of test models and the fuzz target.
//
// Why a check of our own: the engine's loader trusts its file. A tensor header that claims
// more than four dimensions writes past an array, an unknown weight type ends the process in
// an assertion, the sizes in the header are allocated before a single weight is read, and a
// file cut short is read on as if it went on. A model file is something the user picks or a
// download leaves behind, so it is input like any other: only a file that matches the layout
// exactly, tensor for tensor and byte for byte to its end, reaches the engine.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace parlova::local_internal {

inline constexpr uint32_t kModelMagic = 0x67676d6c;  // "ggml", little-endian
inline constexpr int32_t kAudioCtx = 1500;           // 30 s of audio after the convolutions
inline constexpr int32_t kTextCtx = 448;
inline constexpr int32_t kMelFftBins = 201;  // 1 + 400 / 2
// The vocabulary every file carries ahead of the special tokens the engine adds itself.
inline constexpr int32_t kFileVocabTokens = 50257;

// The numbers at the head of a model file, in their order there.
struct ModelShape {
    int32_t nVocab = 0;
    int32_t nAudioCtx = 0;
    int32_t nAudioState = 0;
    int32_t nAudioHead = 0;
    int32_t nAudioLayer = 0;
    int32_t nTextCtx = 0;
    int32_t nTextState = 0;
    int32_t nTextHead = 0;
    int32_t nTextLayer = 0;
    int32_t nMels = 0;
    int32_t ftype = 0;  // ggml's file type: 0 all f32, 1 mostly f16, 2.. quantised
};

// The real shapes of the multilingual models, f16 as published.
ModelShape tinyShape();
ModelShape baseShape();
ModelShape smallShape();
ModelShape mediumShape();
ModelShape largeV3TurboShape();

// One tensor as the engine creates it for a shape, in ggml's order of dimensions.
struct TensorSpec {
    std::string name;
    int32_t dims = 1;
    int64_t ne[3] = {1, 1, 1};
    int32_t type = 0;  // ggml_type
};

// ggml's element types that model files use: the size of one block in bytes and the number
// of elements in a block. False for a type no whisper model file holds.
bool typeBlock(int32_t type, uint64_t& blockBytes, uint64_t& blockElements);

// The weight type that a file type stands for (ggml_ftype to ggml_type), or -1 when the engine
// does not know it.
int32_t weightType(int32_t ftype);

// Every tensor the engine expects for this shape, in the order the published files hold them.
std::vector<TensorSpec> expectedTensors(const ModelShape& shape);

// Bytes of a tensor's data.
uint64_t tensorBytes(const TensorSpec& tensor);

// What a file that passes the check holds.
struct ModelFileFacts {
    ModelShape shape;
    std::string size;  // "tiny", "base", "small", "medium", "large"
    bool multilingual = false;
    uint64_t fileBytes = 0;
};

// Sequential access to the bytes being checked: a file, or a buffer for the fuzz target.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads exactly n bytes; false at the end.
    virtual bool read(void* out, size_t n) = 0;
    // Moves n bytes on; false when fewer than n are left.
    virtual bool skip(uint64_t n) = 0;
    virtual uint64_t position() const = 0;
    virtual uint64_t size() const = 0;
};

// Walks the source through the layout. The error says what is wrong in words a user can act
// on ("ends early: the file is incomplete", "is not a whisper.cpp model file").
Result<ModelFileFacts> checkModel(ByteSource& source);
Result<ModelFileFacts> checkModelFile(const std::string& path);
Result<ModelFileFacts> checkModelBytes(std::string_view bytes);

}  // namespace parlova::local_internal

// The layout of a whisper.cpp model file: the published models' shapes, the element types and
// every tensor the engine expects.

#include "local/model_file.h"

namespace parlova::local_internal {

namespace {

constexpr int32_t kF32 = 0;
constexpr int32_t kF16 = 1;

ModelShape shape(int32_t state, int32_t heads, int32_t audioLayers, int32_t textLayers,
                 int32_t mels = 80, int32_t vocab = 51865) {
    return ModelShape{vocab, kAudioCtx,  state, heads, audioLayers, kTextCtx, state,
                      heads, textLayers, mels,  1};
}

}  // namespace

ModelShape tinyShape() {
    return shape(384, 6, 4, 4);
}
ModelShape baseShape() {
    return shape(512, 8, 6, 6);
}
ModelShape smallShape() {
    return shape(768, 12, 12, 12);
}
ModelShape mediumShape() {
    return shape(1024, 16, 24, 24);
}
ModelShape largeV3TurboShape() {
    return shape(1280, 20, 32, 4, 128, 51866);
}

bool typeBlock(int32_t type, uint64_t& blockBytes, uint64_t& blockElements) {
    struct Block {
        int32_t type;
        uint64_t bytes;
        uint64_t elements;
    };
    static constexpr Block kBlocks[] = {
        {0, 4, 1},       // F32
        {1, 2, 1},       // F16
        {2, 18, 32},     // Q4_0
        {3, 20, 32},     // Q4_1
        {6, 22, 32},     // Q5_0
        {7, 24, 32},     // Q5_1
        {8, 34, 32},     // Q8_0
        {10, 84, 256},   // Q2_K
        {11, 110, 256},  // Q3_K
        {12, 144, 256},  // Q4_K
        {13, 176, 256},  // Q5_K
        {14, 210, 256},  // Q6_K
    };
    for (const Block& b : kBlocks) {
        if (b.type == type) {
            blockBytes = b.bytes;
            blockElements = b.elements;
            return true;
        }
    }
    return false;
}

int32_t weightType(int32_t ftype) {
    switch (ftype) {
        case 0:
            return 0;  // all F32
        case 1:
            return 1;  // mostly F16
        case 2:
            return 2;  // Q4_0
        case 3:
            return 3;  // Q4_1
        case 7:
            return 8;  // Q8_0
        case 8:
            return 6;  // Q5_0
        case 9:
            return 7;  // Q5_1
        case 10:
            return 10;  // Q2_K
        case 11:
            return 11;  // Q3_K
        case 12:
            return 12;  // Q4_K
        case 13:
            return 13;  // Q5_K
        case 14:
            return 14;  // Q6_K
        default:
            return -1;
    }
}

std::vector<TensorSpec> expectedTensors(const ModelShape& s) {
    const int32_t w = weightType(s.ftype % 1000);
    // The convolutions stay in half precision in every quantised file.
    const int32_t conv = w == kF32 ? kF32 : kF16;
    std::vector<TensorSpec> out;
    auto add = [&](std::string name, int32_t type, int64_t a, int64_t b = 0, int64_t c = 0) {
        TensorSpec t;
        t.name = std::move(name);
        t.type = type;
        t.ne[0] = a;
        t.dims = 1;
        if (b) {
            t.ne[1] = b;
            t.dims = 2;
        }
        if (c) {
            t.ne[2] = c;
            t.dims = 3;
        }
        out.push_back(std::move(t));
    };
    // The blocks share their names in the encoder, the decoder's self-attention and its
    // cross-attention.
    auto attention = [&](const std::string& p, int64_t n) {
        add(p + "query.weight", w, n, n);
        add(p + "query.bias", kF32, n);
        add(p + "key.weight", w, n, n);
        add(p + "value.weight", w, n, n);
        add(p + "value.bias", kF32, n);
        add(p + "out.weight", w, n, n);
        add(p + "out.bias", kF32, n);
    };
    auto mlp = [&](const std::string& p, int64_t n) {
        add(p + "mlp.0.weight", w, n, 4 * n);
        add(p + "mlp.0.bias", kF32, 4 * n);
        add(p + "mlp.2.weight", w, 4 * n, n);
        add(p + "mlp.2.bias", kF32, n);
        add(p + "mlp_ln.weight", kF32, n);
        add(p + "mlp_ln.bias", kF32, n);
    };

    const int64_t a = s.nAudioState;
    add("encoder.positional_embedding", kF32, a, s.nAudioCtx);
    add("encoder.conv1.weight", conv, 3, s.nMels, a);
    add("encoder.conv1.bias", kF32, 1, a);
    add("encoder.conv2.weight", conv, 3, a, a);
    add("encoder.conv2.bias", kF32, 1, a);
    for (int i = 0; i < s.nAudioLayer; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i) + ".";
        attention(p + "attn.", a);
        add(p + "attn_ln.weight", kF32, a);
        add(p + "attn_ln.bias", kF32, a);
        mlp(p, a);
    }
    add("encoder.ln_post.weight", kF32, a);
    add("encoder.ln_post.bias", kF32, a);

    const int64_t t = s.nTextState;
    add("decoder.positional_embedding", kF32, t, s.nTextCtx);
    add("decoder.token_embedding.weight", w, t, s.nVocab);
    for (int i = 0; i < s.nTextLayer; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i) + ".";
        attention(p + "attn.", t);
        add(p + "attn_ln.weight", kF32, t);
        add(p + "attn_ln.bias", kF32, t);
        attention(p + "cross_attn.", t);
        add(p + "cross_attn_ln.weight", kF32, t);
        add(p + "cross_attn_ln.bias", kF32, t);
        mlp(p, t);
    }
    add("decoder.ln.weight", kF32, t);
    add("decoder.ln.bias", kF32, t);
    return out;
}

uint64_t tensorBytes(const TensorSpec& t) {
    uint64_t blockBytes = 0, blockElements = 1;
    if (!typeBlock(t.type, blockBytes, blockElements)) {
        return 0;
    }
    const uint64_t rows = static_cast<uint64_t>(t.ne[1]) * static_cast<uint64_t>(t.ne[2]);
    return rows * (static_cast<uint64_t>(t.ne[0]) / blockElements) * blockBytes;
}

}  // namespace parlova::local_internal

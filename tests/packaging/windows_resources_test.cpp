// Checks the resources that the Windows build links into parlova.exe. No Windows toolchain runs
// here, so the configured resource script is compiled with MinGW's windres into a .res file, the
// same binary format the Windows linker consumes, and that file is read back structure by
// structure.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/version.h"

namespace parlova {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kEnglishUs = 1033;
constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;

// Two 16-bit version parts as VS_FIXEDFILEINFO stores them: the first in the high half.
constexpr uint32_t Pack(int high, int low) {
    return (static_cast<uint32_t>(high) << 16) | static_cast<uint32_t>(low);
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian reads with bounds checks: a malformed file fails the test instead of reading
// past the buffer.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    bool atEnd() const { return pos_ >= size_; }

    uint16_t u16() {
        if (!need(2))
            return 0;
        uint16_t v = uint16_t(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        uint32_t lo = u16();
        uint32_t hi = u16();
        return lo | hi << 16;
    }
    Bytes bytes(size_t n) {
        if (!need(n))
            return {};
        Bytes out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    // A NUL-terminated UTF-16 string; resource keys here are plain ASCII.
    std::string wideString() {
        std::string out;
        for (uint16_t c = u16(); ok_ && c != 0; c = u16()) {
            out += c < 0x80 ? char(c) : '?';
        }
        return out;
    }
    void alignTo4() { seek((pos_ + 3) & ~size_t(3)); }
    void seek(size_t pos) {
        if (pos > size_) {
            ok_ = false;
            pos = size_;
        }
        pos_ = pos;
    }

private:
    bool need(size_t n) {
        if (size_ - pos_ < n)
            ok_ = false;
        return ok_;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

struct Resource {
    int type = 0;  // a numeric type or ID, or -1 for one given by name
    int name = 0;
    uint16_t language = 0;
    Bytes data;
};

int ReadResourceId(Reader& r) {
    uint16_t first = r.u16();
    if (first == 0xFFFF)
        return r.u16();
    if (first != 0)
        r.wideString();
    return -1;
}

// A .res file is a sequence of entries: a header (sizes, type, name, language), then the data,
// each padded to four bytes. The first entry is an empty marker.
bool ParseRes(const Bytes& file, std::vector<Resource>& out) {
    Reader r(file.data(), file.size());
    while (r.ok() && !r.atEnd()) {
        size_t start = r.pos();
        uint32_t dataSize = r.u32();
        uint32_t headerSize = r.u32();
        Resource res;
        res.type = ReadResourceId(r);
        res.name = ReadResourceId(r);
        r.alignTo4();
        r.u32();  // DataVersion
        r.u16();  // MemoryFlags
        res.language = r.u16();
        r.seek(start + headerSize);
        res.data = r.bytes(dataSize);
        r.alignTo4();
        if (!(dataSize == 0 && res.type == 0 && res.name == 0))
            out.push_back(res);
    }
    return r.ok();
}

// One node of a version resource: length, value length, type, key, value, children.
struct VersionNode {
    std::string key;
    uint16_t type = 0;  // 1 for text values, 0 for binary ones
    Bytes value;
    std::vector<VersionNode> children;
};

bool ParseVersionNode(Reader& r, VersionNode& node) {
    size_t start = r.pos();
    uint16_t length = r.u16();
    uint16_t valueLength = r.u16();
    node.type = r.u16();
    node.key = r.wideString();
    r.alignTo4();
    size_t end = start + length;
    if (!r.ok() || length < 6 || end > r.size())
        return false;
    // Text values count UTF-16 characters, binary ones bytes.
    size_t valueBytes = node.type == 1 ? size_t(valueLength) * 2 : valueLength;
    if (r.pos() + valueBytes > end)
        return false;
    node.value = r.bytes(valueBytes);
    r.alignTo4();
    while (r.ok() && r.pos() < end) {
        VersionNode child;
        if (!ParseVersionNode(r, child))
            return false;
        node.children.push_back(child);
        r.alignTo4();
    }
    return r.ok() && r.pos() >= end;
}

std::string TextValue(const VersionNode& node) {
    std::string out;
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        uint16_t c = uint16_t(node.value[i] | node.value[i + 1] << 8);
        if (c == 0)
            break;
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

std::vector<std::string> Keys(const VersionNode& node) {
    std::vector<std::string> keys;
    for (const auto& child : node.children)
        keys.push_back(child.key);
    return keys;
}

uint32_t BigEndian32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

class WindowsResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto dir = std::filesystem::temp_directory_path() /
                   ("parlova-resources-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        auto res = dir / "parlova.res";
        // Called by its full path: windres then falls back to the host's preprocessor instead
        // of looking for a MinGW compiler that is not installed.
        std::string command = std::string("'") + PARLOVA_WINDRES + "' -J rc -O res -i '" +
                              PARLOVA_RESOURCE_SCRIPT + "' -o '" + res.string() + "' 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe) {
            char buffer[512];
            while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
                output.append(buffer, n);
            if (pclose(pipe) != 0)
                problem_ = "windres failed:\n" + output;
        } else {
            problem_ = "cannot run " + command;
        }
        if (problem_.empty() && !ParseRes(ReadFile(res), resources_)) {
            problem_ = "the compiled .res file is malformed";
        }
        std::filesystem::remove_all(dir);
    }

    void SetUp() override {
        ASSERT_EQ(problem_, "") << "resource script " << PARLOVA_RESOURCE_SCRIPT;
    }

    static const Resource* Find(uint16_t type, uint16_t id) {
        for (const auto& res : resources_) {
            if (res.type == type && res.name == id)
                return &res;
        }
        return nullptr;
    }

    static inline std::string problem_;
    static inline std::vector<Resource> resources_;
};

TEST_F(WindowsResources, HoldExactlyIconGroupVersionAndManifestInUsEnglish) {
    struct Expected {
        uint16_t type, id;
    };
    const Expected expected[] = {
        {kRtIcon, 3}, {kRtGroupIcon, 2}, {kRtVersion, 1}, {kRtManifest, 1}};
    ASSERT_EQ(resources_.size(), std::size(expected));
    for (const auto& e : expected) {
        const Resource* res = Find(e.type, e.id);
        ASSERT_NE(res, nullptr) << "type " << e.type << " id " << e.id;
        EXPECT_EQ(res->language, kEnglishUs) << "type " << e.type << " id " << e.id;
    }
}

TEST_F(WindowsResources, IconGroupHasOneEntryFor256PixelsThatMatchesTheImage) {
    const Resource* group = Find(kRtGroupIcon, 2);
    const Resource* image = Find(kRtIcon, 3);
    ASSERT_TRUE(group && image);
    Reader r(group->data.data(), group->data.size());
    EXPECT_EQ(r.u16(), 0);  // reserved
    EXPECT_EQ(r.u16(), 1);  // icon, not cursor
    ASSERT_EQ(r.u16(), 1);  // one entry
    Bytes dims = r.bytes(4);
    EXPECT_EQ(dims, (Bytes{0, 0, 0, 0}));  // 0 x 0 means 256 x 256; no palette
    EXPECT_EQ(r.u16(), 1);                 // planes
    EXPECT_EQ(r.u16(), 32);                // bits per pixel
    EXPECT_EQ(r.u32(), image->data.size()) << "declared size must equal the image's size";
    EXPECT_EQ(r.u16(), 3);  // the image's resource ID
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd()) << "trailing bytes in the icon directory";
}

TEST_F(WindowsResources, IconImageIsTheApplicationPng) {
    const Resource* image = Find(kRtIcon, 3);
    ASSERT_NE(image, nullptr);
    Bytes png = ReadFile(PARLOVA_ICON_FILE);
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(image->data == png) << "the embedded icon differs from " << PARLOVA_ICON_FILE;

    // 512 x 512, 8-bit RGB, and nothing but header, image data and end marker: Windows reads
    // such a PNG directly as a 256-pixel-class icon image.
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(png.size(), 33u);
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    std::vector<std::string> chunks;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        uint32_t length = BigEndian32(png, at);
        chunks.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
        if (chunks.size() == 1) {
            ASSERT_EQ(chunks[0], "IHDR");
            EXPECT_EQ(BigEndian32(png, at + 8), 512u);   // width
            EXPECT_EQ(BigEndian32(png, at + 12), 512u);  // height
            EXPECT_EQ(png[at + 16], 8);                  // bits per channel
            EXPECT_EQ(png[at + 17], 2);                  // RGB, no alpha
        }
        at += 12 + size_t(length);
    }
    EXPECT_EQ(at, png.size()) << "the PNG's chunks do not end where the file ends";
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.back(), "IEND");
    for (size_t i = 1; i + 1 < chunks.size(); ++i)
        EXPECT_EQ(chunks[i], "IDAT");
}

TEST_F(WindowsResources, VersionRecordCarriesFileVersionAndThreeStrings) {
    const Resource* version = Find(kRtVersion, 1);
    ASSERT_NE(version, nullptr);
    Reader r(version->data.data(), version->data.size());
    VersionNode root;
    ASSERT_TRUE(ParseVersionNode(r, root));
    EXPECT_EQ(root.key, "VS_VERSION_INFO");

    ASSERT_EQ(root.value.size(), 52u);  // VS_FIXEDFILEINFO
    Reader fixed(root.value.data(), root.value.size());
    EXPECT_EQ(fixed.u32(), 0xFEEF04BDu);  // signature
    EXPECT_EQ(fixed.u32(), 0x00010000u);  // structure version
    // The file version: major.minor, then patch.build.
    EXPECT_EQ(fixed.u32(), Pack(version::kMajor, version::kMinor));
    EXPECT_EQ(fixed.u32(), Pack(version::kPatch, version::kBuild));
    EXPECT_EQ(fixed.u32(), 0u);  // product version 0.0 ...
    EXPECT_EQ(fixed.u32(), 0u);  // ... .0.0
    const char* zeroFields[] = {"flags mask", "flags", "OS", "type", "subtype", "date", "date"};
    for (const char* field : zeroFields)
        EXPECT_EQ(fixed.u32(), 0u) << field;

    ASSERT_EQ(Keys(root), (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));
    const VersionNode& stringInfo = root.children[0];
    ASSERT_EQ(Keys(stringInfo), std::vector<std::string>{"00000000"});
    const VersionNode& table = stringInfo.children[0];
    ASSERT_EQ(Keys(table),
              (std::vector<std::string>{"FileDescription", "ProductName", "ProductVersion"}));
    const char* values[] = {"Parlova", "Parlova", version::kFull};
    for (size_t i = 0; i < table.children.size(); ++i) {
        EXPECT_EQ(table.children[i].type, 1) << table.children[i].key << " is not text";
        EXPECT_EQ(TextValue(table.children[i]), values[i]) << table.children[i].key;
    }

    const VersionNode& varInfo = root.children[1];
    ASSERT_EQ(Keys(varInfo), std::vector<std::string>{"Translation"});
    EXPECT_EQ(varInfo.children[0].value, (Bytes{0, 0, 0, 0}))
        << "one pair: language 0, code page 0";
}

TEST_F(WindowsResources, ManifestDeclaresTheAssemblyIdentityOnly) {
    const Resource* manifest = Find(kRtManifest, 1);
    ASSERT_NE(manifest, nullptr);
    std::string text(manifest->data.begin(), manifest->data.end());
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
              "  <assemblyIdentity version=\"" +
                  std::string(version::kFull) +
                  "\" processorArchitecture=\"*\" "
                  "name=\"Parlova\" type=\"win32\"/>\n"
                  "</assembly>\n");
}

}  // namespace
}  // namespace parlova

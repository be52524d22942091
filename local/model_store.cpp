// ModelStore: the models folder, what goes into it at the end of a download, and the check of a
// model file the user already has.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "local/local.h"
#include "local/model_file.h"
#include "local/store_internal.h"

namespace parlova {

ModelStore::ModelStore(std::filesystem::path dataFolder)
    : folder_(std::move(dataFolder) / "models") {}

std::filesystem::path ModelStore::Folder() const {
    return folder_;
}

std::filesystem::path ModelStore::PathOf(const LocalModel& model) const {
    return folder_ / std::string(model.fileName);
}

bool ModelStore::Has(const LocalModel& model) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(PathOf(model), ec);
}

Result<std::filesystem::path> ModelStore::Download(const LocalModel& model,
                                                   const DownloadOptions& options) const {
    return local_internal::downloadWith(*this, model, options, {});
}

namespace local_internal {

Result<std::string> fileSha1(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {{}, Error{"Cannot read \"" + file.string() + "\" (" + std::strerror(errno) + ")"}};
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha1(), nullptr) != 1) {
        return {{}, Error{"Cannot compute a checksum"}};
    }
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) {
            EVP_DigestUpdate(md.get(), buffer.data(), static_cast<size_t>(in.gcount()));
        }
    }
    if (in.bad()) {
        return {{}, Error{"Cannot read \"" + file.string() + "\" to its end"}};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(md.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return {hex, {}};
}

Result<std::filesystem::path> installDownload(const std::filesystem::path& part,
                                              const std::filesystem::path& final,
                                              const LocalModel& model) {
    auto fail = [](std::string message) {
        return Result<std::filesystem::path>{{}, Error{std::move(message)}};
    };
    const auto sum = fileSha1(part);
    if (sum.error) {
        return {{}, sum.error};
    }
    if (sum.value != model.sha1) {
        ::unlink(part.c_str());
        return fail("The downloaded file \"" + part.string() +
                    "\" does not match the published checksum of the model " +
                    std::string(model.name) + ", so it was removed. Download it again");
    }
    if (::rename(part.c_str(), final.c_str()) != 0) {
        return fail("Cannot move the model into \"" + final.string() + "\" (" +
                    std::strerror(errno) + ")");
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(final.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {final, {}};
}

}  // namespace local_internal

Result<LocalModelFile> ModelStore::Check(const std::filesystem::path& file, bool checksum) {
    const auto facts = local_internal::checkModelFile(file.string());
    if (facts.error) {
        return {{}, facts.error};
    }
    LocalModelFile out;
    out.path = file;
    out.size = facts.value.size;
    out.multilingual = facts.value.multilingual;
    out.bytes = facts.value.fileBytes;
    if (checksum) {
        const auto sum = local_internal::fileSha1(file);
        if (sum.error) {
            return {{}, sum.error};
        }
        for (const LocalModel& m : LocalModels()) {
            if (m.sha1 == sum.value) {
                out.official = &m;
            }
        }
    }
    return {out, {}};
}

std::filesystem::path LocalModelPath(std::string_view setting, const ModelStore& store) {
    if (setting.empty()) {
        return store.PathOf(RecommendedLocalModel(PhysicalCores()));
    }
    if (const LocalModel* model = FindLocalModel(setting)) {
        return store.PathOf(*model);
    }
    return std::filesystem::path(std::string(setting));
}

}  // namespace parlova

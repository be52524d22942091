// The model download against a real HTTP server on 127.0.0.1: progress, a cut and its resume,
// a wrong checksum, Cancel, a full disk, redirects and the address rules.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>

#include "local/local.h"
#include "local/store_internal.h"
#include "model_server.h"
#include "tests/support/local/test_model.h"
#include "tests/support/speech/speech_stub.h"

namespace parlova {
namespace {

namespace fs = std::filesystem;
using local_internal::DownloadLimits;
using testing::ModelServer;
using testing::TestModels;

constexpr size_t kFileBytes = 3 << 20;
constexpr size_t kMiB = 1 << 20;

std::string randomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(fs::file_size(path), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha1Of(std::string_view bytes) {
    const fs::path scratch = fs::path(TestModels::Folder()) / "sum";
    writeFile(scratch, bytes);
    return local_internal::fileSha1(scratch).value;
}

class ModelDownload : public ::testing::Test {
protected:
    std::string file = randomBytes(kFileBytes, 1);
    std::string sha1 = sha1Of(file);
    LocalModel model{"test", "ggml-test.bin", kFileBytes, sha1, "", ""};
    ModelServer server{file};
    fs::path data = TestModels::Folder();
    ModelStore store{data};
    DownloadLimits limits = quickLimits();

    static DownloadLimits quickLimits() {
        DownloadLimits l;
        l.progressInterval = std::chrono::milliseconds(20);
        return l;
    }
    fs::path part() const { return store.PathOf(model).string() + ".part"; }
    Result<fs::path> download(DownloadOptions options = {}) {
        if (options.url.empty()) {
            options.url = server.Url();
        }
        return local_internal::downloadWith(store, model, options, limits);
    }
};

TEST_F(ModelDownload, DeliversTheModelWithProgress) {
    server.dripMs = 20;  // a second or so, for several reports
    std::vector<DownloadProgress> seen;
    DownloadOptions options;
    options.progress = [&](const DownloadProgress& p) { seen.push_back(p); };
    auto [path, err] = download(options);
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(path, store.PathOf(model));
    EXPECT_EQ(path, data / "models" / "ggml-test.bin");
    EXPECT_EQ(readFile(path), file);
    EXPECT_FALSE(fs::exists(part()));
    EXPECT_TRUE(store.Has(model));
    // The data folder holds the history too: what the download makes is the user's alone.
    EXPECT_EQ(fs::status(store.Folder()).permissions() & fs::perms::all, fs::perms::owner_all);

    ASSERT_GE(seen.size(), 3u);
    bool timed = false;
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].total, kFileBytes);
        if (i > 0) {
            EXPECT_GE(seen[i].received, seen[i - 1].received);
        }
        if (seen[i].received < seen[i].total && seen[i].bytesPerSecond > 0) {
            timed = true;
            EXPECT_NEAR(seen[i].secondsLeft,
                        (seen[i].total - seen[i].received) / seen[i].bytesPerSecond, 0.01);
        }
    }
    EXPECT_TRUE(timed) << "no report with a speed and a time left";
    EXPECT_EQ(seen.back().received, kFileBytes);
}

TEST_F(ModelDownload, ResumesACutDownloadWhereItStopped) {
    struct Case {
        const char* what;
        bool serverIgnoresRanges;
    };
    for (const Case c : {Case{"resumed with a range", false}, Case{"server starts over", true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store.Folder());
        server.cutAfter = kMiB;
        server.ignoreRanges = c.serverIgnoresRanges;
        auto first = download();
        ASSERT_EQ(first.error.kind, ErrorKind::Transport) << first.error.message;
        EXPECT_NE(first.error.message.find("broke off at 1 MB of 3 MB"), std::string::npos)
            << first.error.message;
        EXPECT_EQ(fs::file_size(part()), kMiB);

        std::vector<DownloadProgress> seen;
        DownloadOptions options;
        options.progress = [&](const DownloadProgress& p) { seen.push_back(p); };
        auto [path, err] = download(options);
        ASSERT_FALSE(err) << err.message;
        EXPECT_EQ(readFile(path), file);
        const auto ranges = server.Ranges();
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_EQ(ranges[ranges.size() - 2], "");
        EXPECT_EQ(ranges.back(), "bytes=1048576-");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().received, kFileBytes);
    }
}

TEST_F(ModelDownload, RemovesAndNamesAFileThatFailsItsChecksum) {
    struct Case {
        const char* what;
        std::string sha1;
        std::string leftBefore;  // a part from an earlier attempt
    };
    const Case cases[] = {
        {"another file on the server", std::string(40, '0'), ""},
        // The first megabyte of an older version, then the rest of the new one.
        {"a part of another version", sha1, randomBytes(kMiB, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(store.Folder());
        if (!c.leftBefore.empty()) {
            writeFile(part(), c.leftBefore);
        }
        const LocalModel expecting{"test", "ggml-test.bin", kFileBytes, c.sha1, "", ""};
        DownloadOptions options;
        options.url = server.Url();
        auto [path, err] = local_internal::downloadWith(store, expecting, options, limits);
        const std::string named = '"' + part().string() + '"';
        EXPECT_NE(err.message.find(named), std::string::npos) << err.message;
        EXPECT_NE(err.message.find("does not match the published checksum of the model test"),
                  std::string::npos)
            << err.message;
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(store.PathOf(model)));
    }
}

TEST_F(ModelDownload, CancelKeepsWhatArrivedForTheNextAttempt) {
    server.dripMs = 50;
    std::atomic<bool> cancel{false};
    DownloadOptions options;
    options.cancel = &cancel;
    options.progress = [&](const DownloadProgress& p) {
        if (p.received >= 256 * 1024) {
            cancel = true;
        }
    };
    auto first = download(options);
    EXPECT_EQ(first.error.kind, ErrorKind::Cancelled) << first.error.message;
    const uint64_t kept = fs::file_size(part());
    EXPECT_GE(kept, 256u * 1024);
    EXPECT_LT(kept, kFileBytes);
    EXPECT_FALSE(fs::exists(store.PathOf(model)));

    server.dripMs = 0;
    auto [path, err] = download();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(readFile(path), file);
    EXPECT_EQ(server.Ranges().back(), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(ModelDownload, OneDownloadOfAModelAtATime) {
    server.dripMs = 50;
    std::atomic<bool> cancel{false};
    std::promise<void> started;
    std::atomic<bool> once{false};
    DownloadOptions options;
    options.cancel = &cancel;
    options.progress = [&](const DownloadProgress& p) {
        if (p.received > 0 && !once.exchange(true)) {
            started.set_value();
        }
    };
    auto first = std::async(std::launch::async, [&] { return download(options); });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto second = download();
    EXPECT_NE(second.error.message.find("already being downloaded"), std::string::npos)
        << second.error.message;
    cancel = true;
    EXPECT_EQ(first.get().error.kind, ErrorKind::Cancelled);
}

TEST_F(ModelDownload, ReportsTheServersRefusalAndWritesNothingOfIt) {
    for (int status : {404, 500, 403}) {
        server.status = status;
        auto [path, err] = download();
        EXPECT_EQ(err.kind, ErrorKind::HttpStatus);
        EXPECT_EQ(err.httpStatus, status);
        EXPECT_NE(err.message.find("answered " + std::to_string(status) + " from " + server.Url()),
                  std::string::npos)
            << err.message;
        EXPECT_FALSE(fs::exists(part()) && fs::file_size(part()) > 0);
    }
}

TEST_F(ModelDownload, TakesNoMoreThanTheModelFromAServer) {
    // The catalogue says 1 MB; the server has 3. Known ahead, nothing is written; found out on
    // the way, what was written goes.
    const LocalModel small{"test", "ggml-test.bin", kMiB, sha1, "", ""};
    for (bool unknownLength : {false, true}) {
        SCOPED_TRACE(unknownLength ? "length unknown" : "length known");
        server.unknownLength = unknownLength;
        DownloadOptions options;
        options.url = server.Url();
        auto [path, err] = local_internal::downloadWith(store, small, options, limits);
        EXPECT_NE(err.message.find(unknownLength ? "sends more than the model's 1 MB"
                                                 : "offers 3 MB for a model of about 1 MB"),
                  std::string::npos)
            << err.message;
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(store.PathOf(model)));
    }
    // An error page of megabytes is not read to its end, and the status still speaks.
    server.status = 404;
    server.errorBytes = 64 * kMiB;
    auto [path, err] = download();
    EXPECT_EQ(err.kind, ErrorKind::HttpStatus) << err.message;
    EXPECT_EQ(err.httpStatus, 404);
}

TEST_F(ModelDownload, FollowsRedirectsOnlyWhereTheRulesAllow) {
    DownloadOptions options;
    options.url = server.Url("/moved");
    auto [path, err] = download(options);
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(readFile(path), file);

    fs::remove(path);
    options.url = server.Url("/away");
    auto away = download(options);
    EXPECT_NE(away.error.message.find("redirected to an address Parlova does not follow"),
              std::string::npos)
        << away.error.message;
    EXPECT_NE(away.error.message.find("http://example.com/ggml-tiny.bin must start with https://"),
              std::string::npos)
        << away.error.message;
}

TEST_F(ModelDownload, AWholeFileLeftFromBeforeIsCheckedAndUsed) {
    // The transfer ended just before the move; the server has nothing after the last byte.
    writeFile(part(), file);
    auto [path, err] = download();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(readFile(path), file);
    EXPECT_EQ(server.Ranges().back(), "bytes=3145728-");
}

TEST_F(ModelDownload, ChecksTheServersCertificate) {
    std::string why;
    const auto tls = MakeSelfSignedCertificate(TestModels::Folder(), &why);
    ASSERT_TRUE(tls) << why;
    ModelServer https(file, tls->certFile, tls->keyFile);
    DownloadOptions options;
    options.url = https.Url();
    // Not signed by anyone the system trusts.
    auto untrusted = download(options);
    EXPECT_EQ(untrusted.error.kind, ErrorKind::Transport) << untrusted.error.message;
    EXPECT_FALSE(fs::exists(store.PathOf(model)));
    // Trusted through the extra CA file, as the speech services take it.
    options.caFile = tls->certFile;
    auto [path, err] = download(options);
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(readFile(path), file);
    fs::remove(path);
    options.caFile = TestModels::Folder() + "/none.pem";
    auto noFile = download(options);
    EXPECT_EQ(noFile.error.kind, ErrorKind::Settings);
    EXPECT_NE(noFile.error.message.find("none.pem"), std::string::npos);
}

// Points the proxy variables at `proxy` (and clears the exceptions) for one test, and puts
// them back afterwards.
class ProxyVariables {
public:
    explicit ProxyVariables(const std::string& proxy) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (std::string_view(name).find("no_") == 0 ||
                std::string_view(name).find("NO_") == 0) {
                ::unsetenv(name);
            } else {
                ::setenv(name, proxy.c_str(), 1);
            }
        }
    }
    ~ProxyVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ModelDownload, GoesThroughTheProxyExceptToThisComputer) {
    // A proxy that refuses every connection: port 9 on this computer has no listener.
    ProxyVariables proxy("http://127.0.0.1:9");
    auto [path, err] = download();
    ASSERT_FALSE(err) << err.message;
    EXPECT_EQ(readFile(path), file);
    // Anywhere else the request goes to the proxy: the name is never looked up.
    DownloadOptions options;
    options.url = "https://models.example.invalid/ggml-test.bin";
    auto away = download(options);
    EXPECT_EQ(away.error.kind, ErrorKind::Transport);
    EXPECT_NE(away.error.message.find("127.0.0.1 port 9"), std::string::npos) << away.error.message;
}

TEST_F(ModelDownload, WritesNowhereThroughALinkLeftAsThePart) {
    const fs::path elsewhere = fs::path(TestModels::Folder()) / "bashrc";
    writeFile(elsewhere, "keep me\n");
    fs::create_directories(store.Folder());
    fs::create_symlink(elsewhere, part());
    auto [path, err] = download();
    EXPECT_NE(err.message.find("Cannot write \"" + part().string() + "\""), std::string::npos)
        << err.message;
    EXPECT_EQ(readFile(elsewhere), "keep me\n");
    EXPECT_FALSE(fs::exists(store.PathOf(model)));
}

TEST(ModelAddress, HttpsOrThisComputer) {
    struct Case {
        const char* url;
        bool allowed;
        bool loopback;
    };
    const Case cases[] = {
        {"https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", true, false},
        {"http://127.0.0.1:8080/m.bin", true, true},
        {"http://127.4.5.6/m.bin", true, true},
        {"http://[::1]:8080/m.bin", true, true},
        {"http://localhost/m.bin", true, true},
        {"http://LOCALHOST/m.bin", true, true},
        {"https://127.0.0.1/m.bin", true, true},
        {"http://example.com/m.bin", false, false},
        {"http://128.0.0.1/m.bin", false, false},
        {"http://[::2]/m.bin", false, false},
        {"http://127.0.0.1.example.com/m.bin", false, false},
        {"ftp://127.0.0.1/m.bin", false, true},
        {"file:///etc/passwd", false, false},
        {"no address at all", false, false},
    };
    for (const Case& c : cases) {
        auto [address, err] = local_internal::checkAddress(c.url);
        EXPECT_EQ(!err, c.allowed) << c.url << ": " << err.message;
        if (!err) {
            EXPECT_EQ(address.loopback, c.loopback) << c.url;
        }
    }
    // Error texts show an address without its query, where signed tokens travel.
    auto [address, err] =
        local_internal::checkAddress("https://cdn.example.org/f.bin?token=SECRET");
    ASSERT_FALSE(err);
    EXPECT_EQ(address.shown, "https://cdn.example.org/f.bin");
}

// A data folder on a filesystem of 1 MB.
class SmallDisk {
public:
    SmallDisk() : folder_(TestModels::Folder()) {
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") != 0) {
            why_ = std::string("cannot mount a 1 MB tmpfs here (") + std::strerror(errno) +
                   "); a full disk is not tested";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const std::string& folder() const { return folder_; }
    uint64_t freeBytes() const {
        struct statvfs fs {};
        ::statvfs(folder_.c_str(), &fs);
        return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_;
};

TEST_F(ModelDownload, AFullDiskIsNamedAndLeftAsItWas) {
    SmallDisk disk;
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.why();
    }
    const uint64_t freeBefore = disk.freeBytes();
    ModelStore small(disk.folder());
    // Known length: refused before a byte is written. Unknown: found full while writing,
    // and what was written is removed again.
    for (bool unknownLength : {false, true}) {
        SCOPED_TRACE(unknownLength ? "length unknown" : "length known");
        server.unknownLength = unknownLength;
        DownloadOptions options;
        options.url = server.Url();
        auto [path, err] = local_internal::downloadWith(small, model, options, limits);
        EXPECT_NE(err.message.find("Not enough free space in \"" + small.Folder().string() +
                                   "\" for the model test (3 MB)"),
                  std::string::npos)
            << err.message;
        EXPECT_FALSE(fs::exists(small.PathOf(model)));
        const fs::path left = small.PathOf(model).string() + ".part";
        EXPECT_FALSE(fs::exists(left) && fs::file_size(left) > 0);
        EXPECT_GE(disk.freeBytes() + 64 * 1024, freeBefore);
    }
}

TEST(ModelStoreCheck, DescribesAModelFileTheUserAlreadyHas) {
    auto [tiny, made] = TestModels::Tiny();
    ASSERT_FALSE(made) << made.message;
    for (bool checksum : {false, true}) {
        auto [facts, err] = ModelStore::Check(tiny, checksum);
        ASSERT_FALSE(err) << err.message;
        EXPECT_EQ(facts.size, "tiny");
        EXPECT_TRUE(facts.multilingual);
        EXPECT_EQ(facts.bytes, fs::file_size(tiny));
        // Random weights are no published file.
        EXPECT_EQ(facts.official, nullptr);
    }
    const fs::path cut = fs::path(TestModels::Folder()) / "cut.bin";
    fs::copy_file(tiny, cut);
    fs::resize_file(cut, 1000000);
    auto [facts, err] = ModelStore::Check(cut, true);
    EXPECT_NE(err.message.find("incomplete"), std::string::npos) << err.message;
}

}  // namespace
}  // namespace parlova

// The catalogue of official models and the processor's cores.

#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "local/local.h"
#include "local/model_file.h"

namespace parlova {

namespace {

// The SHA-1 sums are those of whisper.cpp's models/README.md; the sizes those of the files the
// model repository serves.
constexpr LocalModel kModels[] = {
    {"tiny", "ggml-tiny.bin", 77691713, "bd577a113a864445d4c299885e0cb97d4ba92b5f",
     "fastest, rough", "nejrychlejší, nepřesný"},
    {"base", "ggml-base.bin", 147951465, "465707469ff3a37a2b9b8d8f89f2f99de7299dac",
     "fast, weak in Czech", "rychlý, v češtině slabý"},
    {"small", "ggml-small.bin", 487601967, "55356645c2b361a969dfd0ef2c5a50d530afd8d5", "balanced",
     "vyvážený"},
    {"medium", "ggml-medium.bin", 1533763059, "fd9727b6e1217c2f614f9b698455c4ffd82463b4",
     "slow, accurate", "pomalý, přesný"},
    {"large-v3-turbo", "ggml-large-v3-turbo.bin", 1624555275,
     "4af2b29d7ec73d781377bfd1758ca957a807e941", "most accurate, for fast computers",
     "nejpřesnější, pro rychlé počítače"},
};

constexpr std::string_view kModelBase =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/";

// A small positive integer read from a file of the sysfs or cgroup trees; -1 when unreadable.
long readNumber(const std::string& path) {
    std::ifstream in(path);
    long value = -1;
    if (!(in >> value)) {
        return -1;
    }
    return value;
}

// The CPUs a container's quota allows ("200000 100000" in cpu.max is two); 0 for no limit.
int quotaCpus() {
    std::ifstream in("/sys/fs/cgroup/cpu.max");
    std::string quota;
    long period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) {
        return 0;
    }
    const long q = std::strtol(quota.c_str(), nullptr, 10);
    return q > 0 ? static_cast<int>(std::ceil(static_cast<double>(q) / period)) : 0;
}

}  // namespace

std::span<const LocalModel> LocalModels() {
    return kModels;
}

const LocalModel* FindLocalModel(std::string_view name) {
    for (const LocalModel& m : kModels) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

std::string LocalModelUrl(const LocalModel& model) {
    return std::string(kModelBase) + std::string(model.fileName);
}

const LocalModel& RecommendedLocalModel(int physicalCores) {
    return *FindLocalModel(physicalCores < 4 ? "base" : "small");
}

int PhysicalCores() {
    // Hyper-threads share a core's arithmetic units, which the engine keeps busy: a second
    // thread per core only adds waiting. Counted among the CPUs this process may run on.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cores = 0;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        std::set<std::pair<long, long>> seen;
        int cpus = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) {
                continue;
            }
            ++cpus;
            const std::string topology =
                "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
            const long package = readNumber(topology + "physical_package_id");
            const long core = readNumber(topology + "core_id");
            seen.insert(core < 0 ? std::pair<long, long>{-1, cpu} : std::pair{package, core});
        }
        cores = seen.empty() ? cpus : static_cast<int>(seen.size());
    }
    if (cores <= 0) {
        cores = static_cast<int>(std::thread::hardware_concurrency());
    }
    if (const int quota = quotaCpus(); quota > 0) {
        cores = std::min(cores, quota);
    }
    return std::max(cores, 1);
}

}  // namespace parlova

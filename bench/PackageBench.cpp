// Firmware packages: checking one from the command line against `openssl dgst -sha256 -verify`
// of the same signed bytes, each a process of its own started and waited for (goal: ours at most
// 1.2 times openssl's); and, in the window, the time from opening a package to its page on show.

#include "app/QuorvexUpdaterWidget.h"
#include "app/Updater.h"
#include "firmware/Catalogue.h"
#include "platform/Platform.h"
#include "sim/VirtualProbe.h"
#include "sim/VirtualWorld.h"
#include "tests/support/TestPackages.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The Heron's carried image and notes, the largest, signed by the build's test key.
struct BenchPackage {
    BenchPackage()
    {
        const FirmwarePackage package = testsupport::testPackage({.model = "heron"});
        path = testsupport::writeTempFile("bench.qvpkg", writePackage(package, 0));
        signedBytes = testsupport::writeTempFile("bench.bytes", ::signedBytes(package));
        signature = testsupport::writeTempFile("bench.sig", package.signature);
    }
    std::string path;
    std::string signedBytes;
    std::string signature;
};

const BenchPackage& benchPackage()
{
    static const BenchPackage package;
    return package;
}

// Runs `arguments` as a process, its output discarded; its seconds, or a negative number when it
// did not end with `status`.
double runProcess(const std::vector<std::string>& arguments, int status)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int waited = 0;
    waitpid(pid, &waited, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(waited) && WEXITSTATUS(waited) == status ? seconds : -1;
}

void verifyAgainstOpenssl(benchmark::State& state)
{
    const BenchPackage& package = benchPackage();
    const std::string publicKey = std::string(QV_TEST_KEYS_DIR) + "/test-signing.pem";
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const double ourSeconds = runProcess({QV_CLI_PROGRAM, "info", "--package", package.path}, 0);
        const double theirSeconds = runProcess({"openssl", "dgst", "-sha256", "-verify", publicKey, "-signature",
                                                package.signature, package.signedBytes},
                                               0);
        if (ourSeconds < 0 || theirSeconds < 0) {
            state.SkipWithError("a check did not succeed");
            break;
        }
        ours += ourSeconds;
        theirs += theirSeconds;
        state.SetIterationTime(ourSeconds);
    }
    if (theirs > 0) {
        state.counters["ours_ms"] = ours * 1000 / static_cast<double>(state.iterations());
        state.counters["openssl_ms"] = theirs * 1000 / static_cast<double>(state.iterations());
        state.counters["ratio"] = ours / theirs;
    }
}

void openToPage(benchmark::State& state)
{
    const BenchPackage& package = benchPackage();
    sim::VirtualWorld world;
    platform::ScopedServices services(world.services());
    world.attachProbe(sim::modelProbe(16, "H0001601", true));
    Updater window;
    theUpdater = &window;
    const QString path = QString::fromStdString(package.path);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.openPackage(path);
        const QuorvexUpdaterWidget* page = window.currentDevicePage();
        const auto* label = page ? page->findChild<QLabel*>(QStringLiteral("packageLabel")) : nullptr;
        if (!label || !label->isVisibleTo(page)) {
            state.SkipWithError("the package's page is not on show");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    theUpdater = nullptr;
}

} // namespace

BENCHMARK(verifyAgainstOpenssl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(openToPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Client throughput, measured side by side in one run:
//   get_volume exchanges    100,000 request/reply round trips over one connection to an
//                           in-process FakeDaemon.
//   events from socket      1,000,000 "volume_changed" lines through EventStream::next, written
//                           by a dedicated thread in large chunks.
//   events from memory      the same lines read with Event::from_json alone.
// At the end it prints both event rates and their ratio (socket / memory); the socket path is
// meant to keep at least half the in-memory rate.

#include "quorvane/ipc/client.hpp"
#include "quorvane/testing/fake_daemon.hpp"
#include "quorvane/testing/wire.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace quorvane;
using namespace std::chrono_literals;
namespace wire = testing::wire;

constexpr std::int64_t kExchanges = 100'000;
constexpr std::int64_t kEvents = 1'000'000;
constexpr std::size_t kLinesPerChunk = 1000;

const char* const kEventsFromSocket = "events_from_socket";
const char* const kEventsFromMemory = "events_from_memory";

std::string event_line(int n) {
    return wire::event(wire::volume_changed(n % 101, n % 2 != 0), "2024-05-01T12:00:00.123456Z") +
           "\n";
}

// kLinesPerChunk different lines, written over and over.
std::string event_chunk() {
    std::string chunk;
    for (std::size_t i = 0; i < kLinesPerChunk; ++i) {
        chunk += event_line(static_cast<int>(i));
    }
    return chunk;
}

void get_volume_exchanges(benchmark::State& state) {
    testing::FakeDaemon daemon;
    daemon.on("get_volume", testing::Reply::ok(wire::volume_info(40, false)));
    auto client = ipc::IpcClient::connect(daemon.path());
    if (!client) {
        state.SkipWithError(client.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto volume = client->get_volume();
        if (!volume) {
            state.SkipWithError(volume.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(volume->percent);
    }
    state.SetItemsProcessed(state.iterations());
}

// A minimal daemon for the event stream: answers the subscription, then a writer thread sends
// `count` lines in chunks, as fast as the socket takes them.
class EventFeeder {
public:
    explicit EventFeeder(std::int64_t count) {
        std::string pattern = std::filesystem::temp_directory_path() / "quorvane-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            dir_ = pattern;
        }
        path_ = dir_ / "events.sock";
        auto listener = ipc::UnixListener::bind(path_);
        if (!listener) {
            return;
        }
        writer_ = std::thread([listener = std::move(*listener), count]() mutable {
            auto stream = listener.accept();
            if (!stream) {
                return;
            }
            ipc::LineReader reader;
            if (!reader.read_line(*stream)) {
                return;
            }
            if (stream->send_all(testing::Reply::ok_line(1, nullptr))) {
                return;
            }
            const std::string chunk = event_chunk();
            for (std::int64_t sent = 0; sent < count;
                 sent += static_cast<std::int64_t>(kLinesPerChunk)) {
                // Stops at the first error: the reader is gone.
                if (stream->send_all(chunk)) {
                    return;
                }
            }
        });
    }
    ~EventFeeder() {
        if (writer_.joinable()) {
            writer_.join();
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path dir_;
    std::filesystem::path path_;
    std::thread writer_;
};

void events_from_socket(benchmark::State& state) {
    EventFeeder feeder(state.max_iterations);
    auto stream = [&]() -> ipc::IpcResult<ipc::EventStream> {
        auto client = ipc::IpcClient::connect(feeder.path());
        if (!client) {
            return std::unexpected(client.error());
        }
        return std::move(*client).subscribe();
    }();
    if (!stream) {
        state.SkipWithError(stream.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto event = stream->next();
        if (!event) {
            state.SkipWithError(event.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(event->payload);
    }
    state.SetItemsProcessed(state.iterations());
    // The stream goes before the feeder, which ends the feeder's writes if any are left.
}

void events_from_memory(benchmark::State& state) {
    const std::string chunk = event_chunk();
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < chunk.size();) {
        const std::size_t end = chunk.find('\n', start);
        lines.emplace_back(chunk.data() + start, end - start);
        start = end + 1;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto event = api::Event::from_json(lines[next]);
        if (!event) {
            state.SkipWithError(event.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(event->payload);
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

// Prints as usual and keeps each run's items-per-second figure for the ratio at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
                rates_[run.run_name.function_name] = it->second.value;
            }
        }
    }
    std::optional<double> rate(const std::string& name) const {
        auto it = rates_.find(name);
        return it == rates_.end() ? std::nullopt : std::optional{it->second};
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("get_volume_exchanges", get_volume_exchanges)
        ->Iterations(kExchanges)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(kEventsFromSocket, events_from_socket)
        ->Iterations(kEvents)
        ->Unit(benchmark::kNanosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(kEventsFromMemory, events_from_memory)
        ->Iterations(kEvents)
        ->Unit(benchmark::kNanosecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);

    const auto socket = reporter.rate(kEventsFromSocket);
    const auto memory = reporter.rate(kEventsFromMemory);
    if (auto exchanges = reporter.rate("get_volume_exchanges")) {
        std::printf("get_volume exchanges: %.0f per second\n", *exchanges);
    }
    if (socket && memory && *memory > 0) {
        std::printf("events from socket: %.0f per second\n", *socket);
        std::printf("events from memory: %.0f per second\n", *memory);
        std::printf("ratio socket / memory: %.3f (goal >= 0.5)\n", *socket / *memory);
    }
    return 0;
}

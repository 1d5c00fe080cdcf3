// Typed, strict reading of event lines against a plain generic parse of the same text.
// Prints, per line, the ratio of the two (ours / plain parse).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fmt/format.h>
#include <map>
#include <nlohmann/json.hpp>
#include <quorvane/api/events.hpp>
#include <string>

namespace {

// A short event line; both volume_changed benchmarks read exactly this text, and main prints its
// size next to the state_changed line's size.
const std::string kVolumeLine =
    R"({"api_version":1,"timestamp":"2026-03-14T09:26:53.589793238+01:00","payload":{"type":"volume_changed","percent":40,"muted":false}})";

// Builds one large state_changed line with twenty entries, so the typed reader has to work through
// nested records, optional fields and every reason shape. It runs once, to initialise kStateLine,
// so none of its work falls inside a timed loop.
std::string state_changed_line() {
    std::string entries;
    // Entry i takes kinds[i % 7], so entries 0 to 6 already use all seven tags.
    const char* kinds[] = {"process", "snap", "steam", "flatpak", "vm", "media", "custom"};
    for (int i = 0; i < 20; ++i) {
        // The comma goes only between entries, so the joined text becomes a valid array body once
        // it is wrapped in the brackets of the outer format.
        if (i > 0) {
            entries += ',';
        }
        std::string reasons;
        // Entries cycle through four reason lists by i % 4: none, one reason, two reasons, or a
        // group restriction. For example, entry 6 gives 6 % 4 = 2 and gets two reasons.
        switch (i % 4) {
        case 0:
            // An empty string here makes the entry's reasons array read as [].
            reasons = "";
            break;
        case 1:
            reasons =
                R"({"code":"outside_time_window","next_window_start":"2026-03-15T08:00:00Z"})";
            break;
        case 2:
            reasons =
                R"({"code":"quota_exhausted","used":{"secs":3600,"nanos":0},"quota":{"secs":3600,"nanos":0}},{"code":"internet_unavailable","check":"dns"})";
            break;
        // This list nests a reason inside a group restriction's reason field, so reading it goes
        // through the boxed, self-containing ReasonCode path.
        default:
            reasons =
                R"({"code":"group_restricted","group":"games","label":"Games","reason":{"code":"cooldown_active","available_at":"2026-03-14T10:00:00Z"}})";
            break;
        }
        // Doubled braces are literal JSON braces. {0} is i and fills both entry_id and label, {1}
        // is the kind, {2} is enabled, which is true when i % 3 == 0 (entries 0, 3, 6, ...), and
        // {3} is the reasons list.
        entries += fmt::format(
            R"({{"entry_id":"entry-{0}","label":"Activity number {0}","icon_ref":"applications-games-symbolic","kind_tag":"{1}","enabled":{2},"group":"games","reasons":[{3}],"tokens":{{"balance":{{"secs":1800,"nanos":0}},"minimum":{{"secs":0,"nanos":0}},"unlocked":true,"max_balance":{{"secs":7200,"nanos":0}},"carry_over":false}},"max_run_if_started_now":{{"secs":1800,"nanos":500000000}}}})",
            i, kinds[i % 7], i % 3 == 0 ? "true" : "false", reasons);
    }
    // The single {} takes the joined entries. entry_count is written as 20 to match the loop
    // count.
    return fmt::format(
        R"({{"api_version":1,"timestamp":"2026-03-14T09:26:53.589793238+01:00","payload":{{"type":"state_changed","api_version":1,"policy_loaded":true,"current_session":{{"session_id":"67e55044-10b1-426f-9247-bb680e5fe0c8","entry_id":"entry-3","label":"Activity number 3","state":"running","started_at":"2026-03-14T09:00:00+01:00","deadline":"2026-03-14T10:00:00+01:00","time_remaining":{{"secs":1986,"nanos":410206762}},"warnings_issued":[600],"confirm_on_close":true}},"entry_count":20,"entries":[{}],"internet_status":[{{"target":"dns","available":true}},{{"target":"https://example.org","available":true}},{{"target":"captive-portal","available":false}}]}}}})",
        entries);
}

const std::string kStateLine = state_changed_line();

// If the line fails to read, the run is marked as errored and stops at once. RatioReporter then
// drops that run, so no ratio is printed instead of a misleading fast time.
void typed(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        auto event = quorvane::api::Event::from_json(line);
        if (!event) {
            state.SkipWithError(event.error().to_string().c_str());
            break;
        }
        // Keeps the result observable, so the optimiser cannot remove the read.
        benchmark::DoNotOptimize(event);
    }
    // Bytes processed are iterations × line length. plain uses the same formula, so the two
    // throughput figures compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// The baseline is a generic nlohmann::json parse of the same text, with no typing or field checks.
// It is timed and counted exactly like typed.
void plain(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(line);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}

// Keeps each run's CPU time per iteration (steadier than wall time on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Stores the adjusted CPU time of each successful iteration run under its benchmark name, then
    // prints as usual. Aggregate rows and errored runs are left out, and a later run with the same
    // name overwrites the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Keyed by the registered name, for example "state_changed/typed". main looks up the
    // typed/plain pairs in it after every run has finished.
    std::map<std::string, double> times_;
};

} // namespace

// Registers a typed and a plain benchmark for each line and runs whatever the command line
// selects. It then prints the typed-to-plain CPU time ratio for each line that has both results.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("volume_changed/typed", typed, kVolumeLine);
    benchmark::RegisterBenchmark("volume_changed/plain_parse", plain, kVolumeLine);
    benchmark::RegisterBenchmark("state_changed/typed", typed, kStateLine);
    benchmark::RegisterBenchmark("state_changed/plain_parse", plain, kStateLine);
    // Must come after registration and before running, so command-line filters and options apply
    // to the registered set.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nline bytes: volume_changed %zu, state_changed %zu\n", kVolumeLine.size(),
                kStateLine.size());
    // A ratio is printed only when both names were recorded and the plain time is positive, which
    // skips filtered-out or failed runs and avoids dividing by zero. For example, typed 3.0 and
    // plain 2.0 print 1.50.
    for (const char* line : {"volume_changed", "state_changed"}) {
        const auto typed_time = reporter.times_.find(std::string(line) + "/typed");
        const auto plain_time = reporter.times_.find(std::string(line) + "/plain_parse");
        if (typed_time != reporter.times_.end() && plain_time != reporter.times_.end() &&
            plain_time->second > 0) {
            std::printf(
                "%s: Event::from_json / nlohmann::json::parse = %.2f (CPU time; goal <= 1.5)\n",
                line, typed_time->second / plain_time->second);
        }
    }
    benchmark::Shutdown();
    return 0;
}

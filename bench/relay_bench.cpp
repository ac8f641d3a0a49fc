// End-to-end relay benchmark: the built CLI and a minimal floor relay, side by side, against a fast fake converter.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fake_converter.hpp"
#include "relay_child.hpp"

namespace vek_bench {
namespace {

// Measures a relay by starting it as a child process, serving it prepared replies from a
// FakeConverter in this process and timing the exchange. relay_once() is the core: compare()
// alternates CLI and floor through it, and run() adds memory, exit latency and CPU measurements.
// Results are printed as they come, while Targets collects verdicts for the end. A FakeConverter
// owns the port, so each block in run() must let its own go before the next block makes another. A
// failed exchange throws and ends the whole benchmark.
const std::string completion_frame = "@VEK@@COMPLETE@@VEK_END@";
// Arguments as a conversion would have them, marked with this process's id so
// that the fake converter knows its own relays from other programs on the port.
const std::vector<std::string> request_arguments{"vek-bench-" + std::to_string(getpid()) + ".txt", "output.txt"};
// Must equal what the relay sends byte for byte, or serve() turns the relay away. Defined after
// request_arguments because it is built from them during static initialization.
const std::string expected_request = "@VEK@" + request_arguments[0] + "|||" + request_arguments[1];

struct Options {
    int runs = 9;
    std::string targets_path;
    std::string cli = VEK_CLI_PATH;
    std::string floor = VEK_FLOOR_RELAY_PATH;
    std::string joined_floor = VEK_JOINED_FLOOR_RELAY_PATH;
    // An earlier build of the CLI, measured beside this one where given.
    std::string earlier_cli;
};

// A frame whose body, kind marker included, is `body_size` bytes.
std::string frame_of(std::string_view kind_marker, std::size_t body_size) {
    std::string frame = "@VEK@" + std::string(kind_marker);
    const std::string_view filler = "Converted line 1234 of report.txt; ";
    while (frame.size() < 5 + body_size) frame += filler;
    frame.resize(5 + body_size);
    return frame + "@VEK_END@";
}

// `frames` frames, `pattern` over and over, sent `frames_per_write` at a time, then the completion.
Replies replies_of(const std::vector<std::string>& pattern, std::size_t frames, std::size_t frames_per_write) {
    Replies replies;
    for (std::size_t i = 0; i < frames_per_write; ++i) replies.chunk += pattern[i % pattern.size()];
    replies.repeats = frames / frames_per_write;
    replies.tail = completion_frame;
    return replies;
}

// `frames` status frames whose bodies, kind marker included, are `body_size`
// bytes, sent `frames_per_write` at a time, then the completion.
Replies status_replies(std::size_t frames, std::size_t body_size, std::size_t frames_per_write) {
    return replies_of({frame_of("@STATUS@", body_size)}, frames, frames_per_write);
}

// Bytes that belong to no frame, sprinkled with pieces of markers that never
// make a start marker.
std::string outside_frames(std::size_t size) {
    // Every "@VEK" in here is followed by '_' or '#', never by '@'. The cut end matters too, as a
    // frame may follow it: 1 MiB is 21,845 patterns of 48 bytes and 16 bytes more, which end in
    // "@VEK_E" and so cannot join the next frame's first '@' into a start marker.
    const std::string_view pattern = "noise @VE @VEK_END@ @V @VEK_ 0123456789 @ @VEK#\n";
    std::string bytes;
    bytes.reserve(size + pattern.size());
    while (bytes.size() < size) bytes += pattern;
    bytes.resize(size);
    return bytes;
}

std::string status_frame(std::size_t body_size) { return frame_of("@STATUS@", body_size); }

struct RelayRun {
    double seconds = 0;
    ChildUsage usage;
    MemoryNow before_completion;
};

// With `sample_memory`, the peak memory is the CLI's own high-water mark,
// read from /proc once it has taken in everything before the completion, the
// replies' chunks and then `last_before_completion` (the time then includes
// that wait). Otherwise it is the child's ru_maxrss, which
// also counts the benchmark's own memory at the moment the child was started.
RelayRun relay_once(FakeConverter& converter, const std::string& program, const std::filesystem::path& directory,
                    Replies replies, bool sample_memory = false, const std::string& last_before_completion = "") {
    // The converter is listening already, so a relay that connects before serve() is reached waits
    // in the backlog.
    RelayChild child(program, request_arguments, directory);
    MemoryNow memory;
    if (sample_memory) {
        // Set on this function's own copy of the replies. The hook writes to `memory` by
        // reference, which is valid because serve() calls it before returning.
        replies.before_tail = [&](int connection) {
            send_all(connection, last_before_completion);
            wait_until_read(connection, child.pid());
            // The completion has not been sent yet, so the relay is still running and its /proc
            // entry can be read; after its exit the figures would be gone.
            memory = memory_of(child.pid());
        };
    }
    const Served served = converter.serve(replies, expected_request);
    // After a failed exchange the child may still be running, so it is stopped before it is waited
    // for.
    if (!served.ok) child.stop();
    ChildUsage usage = child.wait();
    if (!served.ok || usage.exit_status != 0) {
        throw std::runtime_error(program + " did not relay to completion (exit status " +
                                 std::to_string(usage.exit_status) + ")");
    }
    if (sample_memory) usage.peak_memory_kb = memory.peak_kb;
    return {served.seconds(), usage, memory};
}

// Sorts its own copy. `values` must not be empty; an even count gives the mean of the middle two,
// so 1, 2, 3, 4 give 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}

// A relay to measure, and where it runs: the CLI starts the converter in its own directory.
struct Relay {
    std::string name;
    std::string program;
    std::filesystem::path directory;
};

// The median time of each relay, in the order they were given.
struct Comparison {
    std::vector<double> seconds;
    long cli_peak_memory_kb = 0;  // of the first relay, the CLI
    double ratio(std::size_t relay, std::size_t to) const { return seconds[relay] / seconds[to]; }
};

// The relays run in turn, round after round, so that a slow spell of the machine hits them all;
// each round starts with the next one, so that none always follows the same one.
Comparison compare(FakeConverter& converter, const std::vector<Relay>& relays, const Options& options,
                   const std::string& name, std::size_t frames, const Replies& replies) {
    std::vector<std::vector<double>> times(relays.size());
    Comparison comparison;
    for (int run = 0; run < options.runs; ++run) {
        for (std::size_t turn = 0; turn < relays.size(); ++turn) {
            const std::size_t relay = (static_cast<std::size_t>(run) + turn) % relays.size();
            const RelayRun ran = relay_once(converter, relays[relay].program, relays[relay].directory, replies);
            times[relay].push_back(ran.seconds);
            if (relay == 0)
                comparison.cli_peak_memory_kb = std::max(comparison.cli_peak_memory_kb, ran.usage.peak_memory_kb);
        }
    }
    const double megabytes = static_cast<double>(replies.total_bytes()) / 1e6;
    std::cout << name << " (" << fixed(megabytes, 0) << " MB), median of " << options.runs << " runs:\n";
    for (std::size_t relay = 0; relay < relays.size(); ++relay) {
        const double seconds = median(times[relay]);
        comparison.seconds.push_back(seconds);
        std::cout << "  " << std::left << std::setw(20) << relays[relay].name << std::right << fixed(seconds, 3)
                  << " s  " << std::setw(6) << fixed(frames / seconds / 1e6, 2) << " M frames/s  " << std::setw(5)
                  << fixed(megabytes / seconds, 0) << " MB/s";
        if (relay == 0) std::cout << "  peak memory " << fixed(comparison.cli_peak_memory_kb / 1024.0, 1) << " MB";
        std::cout << '\n';
    }
    std::cout << " ";
    for (std::size_t relay = 1; relay < relays.size(); ++relay)
        std::cout << " CLI/" << relays[relay].name << " " << fixed(comparison.ratio(0, relay), 3);
    std::cout << '\n';
    return comparison;
}

class Targets {
public:
    void add(const std::string& what, double measured, const std::string& unit, double target, bool at_most) {
        const bool met = at_most ? measured <= target : measured < target;
        lines_ << what << ": " << fixed(measured, 2) << unit << " (target " << (at_most ? "<= " : "< ")
               << fixed(target, target < 1    ? 2
                                : target < 10 ? 1
                                              : 0)
               << unit << "): " << (met ? "met" : "NOT met") << '\n';
    }
    std::string text() const { return lines_.str(); }

private:
    std::ostringstream lines_;
};

int run(const Options& options) {
    Targets targets;
    {
        FakeConverter converter;
        const CliSandbox sandbox(options.cli, "exit 0");
        std::optional<CliSandbox> earlier;
        if (!options.earlier_cli.empty()) earlier.emplace(options.earlier_cli, "exit 0");
        std::vector<Relay> relays{{"CLI", sandbox.cli(), sandbox.directory()},
                                  {"per-line floor", options.floor, sandbox.directory()},
                                  {"joined-lines floor", options.joined_floor, sandbox.directory()}};
        if (earlier) relays.push_back({"earlier CLI", earlier->cli(), earlier->directory()});
        constexpr std::size_t per_line = 1;
        constexpr std::size_t joined = 2;
        constexpr std::size_t earlier_cli = 3;

        const Comparison small = compare(converter, relays, options, "1,000,000 status frames, 32-byte bodies", 1000000,
                                         status_replies(1000000, 32, 20000));
        // Every line goes to the other stream than the one before it.
        const Comparison alternating =
            compare(converter, relays, options, "1,000,000 frames alternating status and warning, 32-byte bodies",
                    1000000, replies_of({frame_of("@STATUS@", 32), frame_of("@WARNING@", 32)}, 1000000, 20000));
        const Comparison large = compare(converter, relays, options, "16,000 status frames, 64 KB bodies", 16000,
                                         status_replies(16000, 64 * 1024, 16));
        targets.add("1,000,000 x 32-byte status frames, CLI/per-line floor time", small.ratio(0, per_line), "x", 0.25,
                    true);
        targets.add("1,000,000 x 32-byte status frames, CLI/joined-lines floor time", small.ratio(0, joined), "x", 2.5,
                    true);
        if (earlier) {
            targets.add("1,000,000 x 32-byte frames alternating status and warning, CLI/earlier CLI time",
                        alternating.ratio(0, earlier_cli), "x", 1.0, true);
        } else {
            std::cout << "Frames alternating status and warning: no earlier CLI to compare with (--earlier-cli)\n";
        }
        targets.add("16,000 x 64 KB status frames, CLI/per-line floor time", large.ratio(0, per_line), "x", 1.1, true);
        targets.add("Peak memory relaying 1 GB in 64 KB frames", large.cli_peak_memory_kb / 1024.0, " MB", 64, false);

        const RelayRun huge =
            relay_once(converter, sandbox.cli(), sandbox.directory(), status_replies(1, 100 * 1024 * 1024, 1), true);
        std::cout << "One 100 MB status frame: CLI " << fixed(huge.seconds, 3) << " s, peak memory "
                  << fixed(huge.usage.peak_memory_kb / 1024.0, 1) << " MB\n";
        targets.add("Peak memory relaying one 100 MB frame", huge.usage.peak_memory_kb / 1024.0, " MB", 400, false);

        // Memory whatever lies between frames: 256 MB that belong to no frame,
        // then one status.
        {
            const RelayRun garbage =
                relay_once(converter, sandbox.cli(), sandbox.directory(),
                           Replies{outside_frames(1024 * 1024), 256, completion_frame, {}}, true, status_frame(32));
            std::cout << "256 MB outside frames, then one status: CLI " << fixed(garbage.seconds, 3)
                      << " s, peak memory " << fixed(garbage.usage.peak_memory_kb / 1024.0, 1)
                      << " MB, resident after it " << fixed(garbage.before_completion.resident_kb / 1024.0, 1)
                      << " MB\n";
            targets.add("Peak memory, 256 MB outside frames then a status", garbage.usage.peak_memory_kb / 1024.0,
                        " MB", 32, false);
            targets.add("Resident after it", garbage.before_completion.resident_kb / 1024.0, " MB", 32, false);
        }
        {
            // 1 MB frames and 64 KB frames, with megabytes outside frames
            // around them, 200 MB in all.
            const std::string chunk = outside_frames(3 * 1024 * 1024) + status_frame(1024 * 1024 - 9) +
                                      outside_frames(1024 * 1024) + status_replies(16, 64 * 1024, 16).chunk;
            const RelayRun mixed = relay_once(converter, sandbox.cli(), sandbox.directory(),
                                              Replies{chunk, 40, completion_frame, {}}, true);
            std::cout << "Frames up to 1 MB with 160 MB outside frames between them (200 MB): CLI "
                      << fixed(mixed.seconds, 3) << " s, peak memory " << fixed(mixed.usage.peak_memory_kb / 1024.0, 1)
                      << " MB\n";
            targets.add("Peak memory, frames up to 1 MB with bytes outside frames between them",
                        mixed.usage.peak_memory_kb / 1024.0, " MB", 32, false);
        }

        std::vector<double> exits;
        for (int run = 0; run < options.runs; ++run) {
            RelayChild child(sandbox.cli(), request_arguments, sandbox.directory());
            const Served served = converter.serve({"", 0, completion_frame, {}}, expected_request);
            if (!served.ok) child.stop();
            const ChildUsage usage = child.wait();
            const auto exited = Clock::now();
            if (!served.ok || usage.exit_status != 0) throw std::runtime_error("trivial exchange failed");
            exits.push_back(std::chrono::duration<double>(exited - served.accepted).count());
        }
        std::cout << "Trivial exchange (completion only), accept to CLI exit: " << fixed(median(exits) * 1e3, 2)
                  << " ms\n";
        targets.add("Accept to exit on a trivial exchange", median(exits) * 1e3, " ms", 10, false);
    }
    {
        // A converter whose command runs on after its completion without listening: it is in nobody's
        // way, so the run ends as soon as it has closed the connection. The script notes its pid, so
        // that it is ended by that once the run is over.
        const CliSandbox staying(options.cli, "echo $$ > converter.pid\nexec sleep 60");
        std::vector<double> ends;
        for (int run = 0; run < options.runs; ++run) {
            FakeConverter converter;
            RelayChild child(staying.cli(), request_arguments, staying.directory());
            const Served served = converter.serve(
                {"", 0, completion_frame, [&converter](int /*connection*/) { converter.stop_listening(); }},
                expected_request);
            if (!served.ok) child.stop();
            const ChildUsage usage = child.wait();
            const auto exited = Clock::now();
            pid_t script = 0;
            std::ifstream(staying.directory() / "converter.pid") >> script;
            if (script > 0) kill(script, SIGKILL);
            if (!served.ok || usage.exit_status != 0)
                throw std::runtime_error("exchange with a staying converter failed");
            ends.push_back(std::chrono::duration<double>(exited - served.closed).count());
        }
        std::cout << "Converter running on without listening after completion, connection closed to CLI exit: "
                  << fixed(median(ends) * 1e3, 2) << " ms\n";
        targets.add("End of a run whose converter runs on without listening", median(ends) * 1e3, " ms", 50, false);
    }
    {
        // The port is held but nobody listens: every attempt is refused.
        const FakeConverter refusing(false);
        const CliSandbox sandbox(options.cli, "sleep 10.5\nexit 1");
        RelayChild child(sandbox.cli(), request_arguments, sandbox.directory());
        const ChildUsage usage = child.wait();
        std::cout << "Retrying for ten seconds (exit status " << usage.exit_status << "): CPU time "
                  << fixed(usage.cpu_seconds * 1e3, 2) << " ms (user + system, with the shell)\n";
        targets.add("CPU time while retrying ten seconds", usage.cpu_seconds * 1e3, " ms", 20, false);
    }
    std::cout << "\nTargets:\n" << targets.text();
    if (!options.targets_path.empty()) std::ofstream(options.targets_path) << targets.text();
    return 0;
}

}  // namespace
}  // namespace vek_bench

int main(int argc, char* argv[]) {
    vek_bench::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--targets" && i + 1 < argc) {
            options.targets_path = argv[++i];
        } else if (argument == "--cli" && i + 1 < argc) {
            options.cli = argv[++i];
        } else if (argument == "--earlier-cli" && i + 1 < argc) {
            options.earlier_cli = argv[++i];
        } else {
            std::cerr << "usage: vek_relay_bench [--runs N] [--targets FILE] [--cli PATH] [--earlier-cli PATH]\n";
            return 2;
        }
    }
    try {
        return vek_bench::run(options);
    } catch (const std::exception& failure) {
        std::cerr << "vek_relay_bench: " << failure.what() << '\n';
        return 1;
    }
}

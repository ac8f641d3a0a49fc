// Throughput of the reply-handling core (bytes in, lines out) with a sink that discards the lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <string>

#include "exchange/reply_handling.hpp"
#include "exchange/reply_intake.hpp"
#include "protocol/frame_reader.hpp"

namespace {

class DiscardingSink final : public vek::ReplySink {
public:
    void set_exit_code(std::int32_t) override {}
    void write_line(vek::ConsoleStream, std::string_view first, std::string_view second) override {
        benchmark::DoNotOptimize(first.data());
        benchmark::DoNotOptimize(second.data());
    }
};

// A status frame whose whole body, kind marker included, is `body_size` bytes
// of printable ASCII, as a converter's progress texts are.
std::string status_frame(std::size_t body_size) {
    std::string frame = "@VEK@@STATUS@";
    const std::string_view filler = "Converted line 1234 of report.txt; ";
    while (frame.size() < 5 + body_size) frame += filler;
    frame.resize(5 + body_size);
    frame += "@VEK_END@";
    return frame;
}

void run_over(benchmark::State& state, const std::string& received, std::size_t frames) {
    DiscardingSink sink;
    for (auto _ : state) {
        // What the intake does with one read, short of copying it into its buffer.
        vek::FrameReader reader;
        while (const auto frame = vek::extract_message(reader, received)) {
            if (vek::handle_reply(*frame, sink)) break;
        }
        benchmark::DoNotOptimize(vek::let_go(reader));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * received.size()));
}

// Many frames in one read: the per-frame cost.
void frames_in_one_read(benchmark::State& state) {
    const auto body_size = static_cast<std::size_t>(state.range(0));
    const std::size_t frames = body_size <= 64 ? 20000 : 16;
    std::string received;
    for (std::size_t i = 0; i < frames; ++i) received += status_frame(body_size);
    run_over(state, received, frames);
}
BENCHMARK(frames_in_one_read)->Arg(32)->Arg(64 * 1024)->ArgName("body_bytes");

// One read holding one frame of the read's size: the cost per byte must not
// grow with the read.
void single_read(benchmark::State& state) {
    const auto read_size = static_cast<std::size_t>(state.range(0));
    const std::string received = status_frame(read_size - 14);
    run_over(state, received, 1);
}
BENCHMARK(single_read)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(16 * 1024 * 1024)
    ->Arg(64 * 1024 * 1024)
    ->ArgName("read_bytes")
    ->Unit(benchmark::kMicrosecond);

// One 64 MB frame taken in by the intake, the bytes copied into its buffer as
// a read would, in reads of `range(0)` bytes (the whole frame at once when 0).
// Reads of 4 KB should cost about what one read does: the reader goes on
// where it stopped, and no byte is searched twice.
void large_frame_in_reads(benchmark::State& state) {
    const std::string frame = status_frame(std::size_t{64} * 1024 * 1024 - 14);
    const auto piece = state.range(0) == 0 ? frame.size() : static_cast<std::size_t>(state.range(0));
    DiscardingSink sink;
    for (auto _ : state) {
        vek::ReplyIntake intake{
            vek::ReceiveBuffer(state.range(0) == 0 ? frame.size() : vek::ReceiveBuffer::default_read_size), {}};
        for (std::size_t from = 0; from < frame.size();) {
            const vek::ReceiveBuffer::Room room = intake.buffer.prepare_room();
            const std::size_t size = std::min({piece, room.size, frame.size() - from});
            std::memcpy(room.data, frame.data() + from, size);
            from += size;
            benchmark::DoNotOptimize(vek::take_in(intake, size, sink));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(large_frame_in_reads)->Arg(0)->Arg(4096)->ArgName("read_bytes")->Unit(benchmark::kMillisecond);

// For scale: the least that looking at every byte of a read costs, one memchr.
// Its own ratio between a 64 MB and a 64 KB read is what the memory, not the
// code, adds once a read no longer fits in the caches.
void memchr_over_read(benchmark::State& state) {
    const std::string received(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        const void* found = std::memchr(received.data(), '@', received.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * received.size()));
}
BENCHMARK(memchr_over_read)
    ->Arg(64 * 1024)
    ->Arg(64 * 1024 * 1024)
    ->ArgName("read_bytes")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // As the CLI does: the narrow encoding is the locale's.
    std::setlocale(LC_ALL, "");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

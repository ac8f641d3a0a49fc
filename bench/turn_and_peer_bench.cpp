// What a run that does not wait pays for taking the user's turn and for asking who holds the port.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "exchange/peer_owner.hpp"
#include "front_end/user_turn.hpp"

namespace {

using boost::asio::ip::tcp;

// The run's own steps: the place named, its directory checked, the lock file opened and locked,
// and the lock given up again.
void take_and_give_up_the_turn(benchmark::State& state) {
    for (auto _ : state) {
        vek::UserTurn turn(vek::users_turn_place());
        benchmark::DoNotOptimize(turn.try_take());
    }
}
BENCHMARK(take_and_give_up_the_turn)->Unit(benchmark::kMicrosecond);

// Asked of one loopback connection to a listener of this process, as a run asks once it is connected.
void ask_who_holds_the_port(benchmark::State& state) {
    boost::asio::io_context io;
    tcp::acceptor listener(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket connection(io);
    connection.connect(listener.local_endpoint());
    for (auto _ : state) {
        benchmark::DoNotOptimize(vek::owner_of_peer(connection));
    }
}
BENCHMARK(ask_who_holds_the_port)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

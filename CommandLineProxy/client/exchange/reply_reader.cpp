// Reply reading: read_next -> handle_read -> read_next.
#include "exchange/reply_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <string_view>

#include "base/client_state.hpp"
#include "base/console.hpp"
#include "exchange/exchange_state.hpp"
#include "exchange/reply_handling.hpp"
#include "exchange/reply_intake.hpp"

namespace vek {
namespace {

constexpr std::string_view conversion_terminated = "Conversion terminated";

class ConsoleReplySink final : public ReplySink {
public:
    void set_exit_code(std::int32_t exit_code) override { client_state().exit_code = exit_code; }
    void write_line(ConsoleStream stream, std::string_view first, std::string_view second) override {
        vek::write_line(stream, first, second);
    }
};

}  // namespace

void read_next() {
    const ReceiveBuffer::Room room = exchange_state().reply_intake.buffer.prepare_room();
    client_state().converter_socket.async_read_some(boost::asio::buffer(room.data, room.size), handle_read);
}

void handle_read(const boost::system::error_code& result, std::size_t bytes_read) {
    if (result) {
        // The converter went away before completion, its closing included.
        // A frame it did not finish is not shown.
        client_state().converter_socket.close();
        client_state().exit_code = exit_status::failure;
        write_line(ConsoleStream::error, error_prefix, conversion_terminated);
        return;
    }
    bool completed = false;
    {
        // The lines of one read leave together, and all of them before the
        // next wait for the converter or the end of the exchange.
        const ConsoleBatch batch;
        ConsoleReplySink sink;
        completed = take_in(exchange_state().reply_intake, bytes_read, sink);
    }
    if (completed) {
        client_state().converter_socket.close();
        return;
    }
    read_next();
}

}  // namespace vek

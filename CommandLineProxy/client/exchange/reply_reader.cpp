// Reply reading: read_next -> handle_read -> read_next.
#include "exchange/reply_reader.hpp"

#include <boost/asio/buffer.hpp>
#include <string_view>

#include "exchange/reply_handling.hpp"
#include "exchange/reply_intake.hpp"
#include "front_end/client_state.hpp"
#include "front_end/console.hpp"

namespace vek {
namespace {

constexpr std::string_view terminated_message = "Error: Conversion terminated";

class ConsoleReplySink final : public ReplySink {
public:
    void set_exit_code(std::int32_t exit_code) override { client_state.exit_code = exit_code; }
    void write_line(ConsoleStream stream, std::string_view text) override { vek::write_line(stream, text); }
};

}  // namespace

void read_next() {
    const ReceiveBuffer::Room room = client_state.reply_intake.buffer.prepare_room();
    client_state.converter_socket.async_read_some(boost::asio::buffer(room.data, room.size), handle_read);
}

void handle_read(const boost::system::error_code& result, std::size_t bytes_read) {
    if (result) {
        // The converter went away before completion, its closing included.
        // A frame it did not finish is not shown.
        client_state.converter_socket.close();
        client_state.exit_code = 1;
        write_line(ConsoleStream::error, terminated_message);
        return;
    }
    bool completed = false;
    {
        // The lines of one read leave together, and all of them before the
        // next wait for the converter or the end of the exchange.
        const ConsoleBatch batch;
        ConsoleReplySink sink;
        completed = take_in(client_state.reply_intake, bytes_read, sink);
    }
    if (completed) {
        client_state.converter_socket.close();
        return;
    }
    read_next();
}

}  // namespace vek

// Reply reading: read_next -> handle_read -> read_next.
#include "exchange/reply_reader.hpp"

#include <boost/asio/read_until.hpp>
#include <string_view>
#include <type_traits>
#include <utility>

#include "exchange/reply_handling.hpp"
#include "front_end/client_state.hpp"
#include "front_end/console.hpp"
#include "protocol/frame_cutter.hpp"

namespace vek {

// Read-until condition: the buffer holds a whole frame. Asio keeps this
// object for the whole read and hands it only the bytes not looked at yet.
struct WholeFrameArrived {
    WholeFrameSearch search;

    template <typename Iterator>
    std::pair<Iterator, bool> operator()(Iterator begin, Iterator end) {
        if (begin == end) return {begin, false};
        // A streambuf's readable bytes are one contiguous block.
        const std::string_view unsearched(&*begin, static_cast<std::size_t>(end - begin));
        const WholeFrameSearch::Step step = search.look(unsearched);
        return {begin + static_cast<std::ptrdiff_t>(step.resume_at), step.found};
    }
};

}  // namespace vek

template <>
struct boost::asio::is_match_condition<vek::WholeFrameArrived> : std::true_type {};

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
    boost::asio::async_read_until(client_state.converter_socket, client_state.receive_buffer, WholeFrameArrived{},
                                  handle_read);
}

void handle_read(const boost::system::error_code& result, std::size_t /*bytes_read*/) {
    if (result) {
        // The converter went away before completion, its closing included.
        // A frame it did not finish is not shown.
        client_state.converter_socket.close();
        client_state.exit_code = 1;
        write_line(ConsoleStream::error, terminated_message);
        return;
    }
    const auto readable = client_state.receive_buffer.data();
    const std::string_view received(static_cast<const char*>(readable.data()), readable.size());
    if (received.empty()) {
        client_state.converter_socket.close();
        return;
    }
    ConsoleReplySink sink;
    const RepliesHandled handled = handle_replies(received, sink);
    if (handled.completed) {
        client_state.converter_socket.close();
        return;
    }
    // An unfinished frame stays in the buffer and is handled whole once its
    // end marker arrives, however the stream was split.
    client_state.receive_buffer.consume(handled.consumed);
    read_next();
}

}  // namespace vek

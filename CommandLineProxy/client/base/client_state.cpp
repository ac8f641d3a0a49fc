// The one instance of the process-wide record.
#include "base/client_state.hpp"

#include <boost/asio/ip/address.hpp>

namespace vek {
namespace {

// The converter listens here, and only here.
constexpr char converter_address[] = "127.0.0.1";
constexpr unsigned short converter_port = 8086;

}  // namespace

ClientState::ClientState() : converter_endpoint(boost::asio::ip::make_address(converter_address), converter_port) {}

ClientState& client_state() {
    // Deliberately never deleted (see the header); the system reclaims it, and closes its socket,
    // when the process ends. A constructor that throws leaves nothing made: the next call tries again.
    static ClientState& state = *new ClientState();
    return state;
}

}  // namespace vek

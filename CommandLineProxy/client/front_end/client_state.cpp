// The one instance of the process-wide record.
#include "front_end/client_state.hpp"

#include <boost/asio/ip/address.hpp>

namespace vek {
namespace {

// The converter listens here, and only here.
constexpr char converter_address[] = "127.0.0.1";
constexpr unsigned short converter_port = 8086;

}  // namespace

ClientState::ClientState() : converter_endpoint(boost::asio::ip::make_address(converter_address), converter_port) {}

// Deliberately never deleted (see the header); the system reclaims it, and
// closes its socket, when the process ends.
ClientState& client_state = *new ClientState();

}  // namespace vek

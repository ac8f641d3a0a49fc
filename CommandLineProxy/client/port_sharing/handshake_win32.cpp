// How a connection was made, on Windows: not said.
#include "port_sharing/handshake.hpp"

namespace vek {

handshake how_connection_was_made(std::intptr_t /*connection*/) { return handshake::untold; }

}  // namespace vek

// Whose program accepted the connection, and judging that from the process the system names.
#include "exchange/peer_owner.hpp"

namespace vek {
namespace {

boost::asio::ip::address plain(const boost::asio::ip::address& any) {
    if (any.is_v6() && any.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, any.to_v6());
    }
    return any;
}

}  // namespace

bool same_end(const boost::asio::ip::tcp::endpoint& a, const boost::asio::ip::tcp::endpoint& b) {
    return a.port() == b.port() && plain(a.address()) == plain(b.address());
}

peer_owner owner_of_peer(const boost::asio::ip::tcp::socket& connection) {
    boost::system::error_code error;
    const auto own_end = connection.local_endpoint(error);
    if (error) return peer_owner::unknown;
    const auto converter_end = connection.remote_endpoint(error);
    if (error) return peer_owner::unknown;
    return owner_of_connection(converter_end, own_end);
}

peer_owner owner_from_process(std::optional<std::uint32_t> owning_process,
                              const std::function<process_user(std::uint32_t)>& user_of_process) {
    // Process 0 is nobody's: Windows lists it for the idle process, and Wine
    // for every connection, its own programs' included.
    if (!owning_process || *owning_process == 0) return peer_owner::unknown;
    switch (user_of_process(*owning_process)) {
        case process_user::this_user:
            return peer_owner::this_user;
        case process_user::another_user:
        case process_user::cannot_open:
            return peer_owner::another_user;
        case process_user::gone:
        case process_user::cannot_tell:
            break;
    }
    return peer_owner::unknown;
}

}  // namespace vek

// The peer's owner on Windows: the process the system lists for the other side, and its user.
#include "exchange/peer_owner.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <iostream>
#include <string>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Wine lists process 0 as the holder of every connection, so there the owner stays unknown.
bool wine_runs_this() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

const char* name_of(peer_owner owner) {
    switch (owner) {
        case peer_owner::this_user:
            return "this user";
        case peer_owner::another_user:
            return "another user";
        case peer_owner::unknown:
            return "unknown";
    }
    return "?";
}

// Connects to a listener of this process on `listening_address`; whose is the accepting side?
peer_owner owner_of_own_listener(const char* listening_address) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint where(make_address(listening_address), 0);
    acceptor.open(where.protocol());
    // A dual-stack listener takes IPv4 connections too; the system lists them as IPv6.
    if (where.address().is_v6()) acceptor.set_option(boost::asio::ip::v6_only(false));
    acceptor.bind(where);
    acceptor.listen();
    tcp::socket client(io);
    client.connect(tcp::endpoint(make_address("127.0.0.1"), acceptor.local_endpoint().port()));
    // Accepted, as the converter accepts it.
    const tcp::socket accepted = acceptor.accept();
    return owner_of_peer(client);
}

TEST(PeerOwnerWin32, OwnProcessIsThisUsers) {
    EXPECT_EQ(user_of_process(GetCurrentProcessId()), process_user::this_user);
}

TEST(PeerOwnerWin32, ProcessThatIsNotRunningIsGone) {
    // Process ids are small multiples of four, reused as processes end: this one is never in use.
    EXPECT_EQ(user_of_process(0xFFFFFFFC), process_user::gone);
}

TEST(PeerOwnerWin32, ListenerOfThisProcessIsNeverAnotherUsers) {
    for (const char* listening_address : {"127.0.0.1", "::"}) {
        SCOPED_TRACE(listening_address);
        peer_owner owner = peer_owner::unknown;
        try {
            owner = owner_of_own_listener(listening_address);
        } catch (const boost::system::system_error& no_ipv6) {
            if (std::string(listening_address) == "127.0.0.1") throw;
            std::cout << "no listener on " << listening_address << " here: " << no_ipv6.what() << '\n';
            continue;
        }
        std::cout << "listener on " << listening_address << ": " << name_of(owner) << '\n';
        EXPECT_NE(owner, peer_owner::another_user);
        if (!wine_runs_this()) {
            EXPECT_EQ(owner, peer_owner::this_user);
        }
    }
}

}  // namespace
}  // namespace vek

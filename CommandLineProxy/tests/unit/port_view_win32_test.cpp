// The port as Windows lists it: this process's listeners, and the user of a process.
#include "port_sharing/owner_rules.hpp"
#include "port_sharing/port_view.hpp"
#include "port_sharing/port_view_win32.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <iostream>
#include <optional>
#include <string>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Wine lists process 0 as the holder of every socket, so there no listener has a holder.
bool wine_runs_this() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

TEST(PortViewWin32, UserOfProcess) {
    struct Case {
        const char* what;
        std::uint32_t process_id;
        ProcessUser expected;
    };
    const Case cases[] = {
        {"this process", GetCurrentProcessId(), ProcessUser::this_user},
        // Process ids are small multiples of four, reused as processes end: this one is never in use.
        {"unused id", 0xFFFFFFFC, ProcessUser::gone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_of_process(c.process_id), c.expected) << c.what;
    }
}

// A listener of this process on an ephemeral port; none where the address cannot be had here.
std::optional<tcp::acceptor> own_listener(boost::asio::io_context& io, const char* listening_address) {
    const tcp::endpoint where(make_address(listening_address), 0);
    tcp::acceptor acceptor(io);
    try {
        acceptor.open(where.protocol());
        // Dual stack: it takes IPv4 connections too, listed with IPv4-mapped addresses.
        if (where.address().is_v6()) acceptor.set_option(boost::asio::ip::v6_only(false));
        acceptor.bind(where);
        acceptor.listen();
    } catch (const boost::system::system_error& not_here) {
        if (where.address().is_v4()) throw;
        std::cout << "no listener on " << listening_address << " here: " << not_here.what() << '\n';
        return std::nullopt;
    }
    return acceptor;
}

// The converter's listener as the CLI meets it: connected to on 127.0.0.1.
class OwnListener : public testing::TestWithParam<const char*> {};

TEST_P(OwnListener, IsListedWithItsPortAndIsNeverAnotherUsers) {
    boost::asio::io_context io;
    auto acceptor = own_listener(io, GetParam());
    if (!acceptor) GTEST_SKIP() << "no such listener here";
    const std::uint16_t port = acceptor->local_endpoint().port();

    const auto listeners = system_sockets().listeners(port);
    ASSERT_TRUE(listeners) << "the system's table cannot be read";
    ASSERT_EQ(listeners->size(), 1u);
    const ListedSocket& listed = listeners->front();
    EXPECT_EQ(listed.state, SocketState::listening);
    EXPECT_EQ(listed.local, acceptor->local_endpoint());
    const auto own_process = wine_runs_this() ? std::nullopt : std::optional<SocketHolder>(GetCurrentProcessId());
    EXPECT_EQ(listed.holder, own_process);

    const tcp::endpoint converter_end(make_address("127.0.0.1"), port);
    const CoveringListeners seen_when_connecting = look_at_listeners(system_sockets(), converter_end);
    ASSERT_TRUE(seen_when_connecting);
    tcp::socket client(io);
    client.connect(converter_end);
    // Accepted, as the converter accepts it.
    tcp::socket accepted = acceptor->accept();
    const ConnectionFacts facts = gather_connection_facts(client, converter_end, seen_when_connecting);
    EXPECT_TRUE(facts.own_end_connected);
    EXPECT_EQ(decide(facts), ConnectionVerdict::send);
    EXPECT_EQ(system_sockets().names_owners(), !wine_runs_this());
    // Wine names no owner, so a client of the converter is served unseen there.
    const ClientFacts client_facts = gather_client_facts(accepted, converter_end);
    EXPECT_EQ(decide(client_facts), ClientVerdict::serve);
    if (!wine_runs_this()) {
        EXPECT_EQ(facts.first_look.seen, EndLook::Seen::named);
        EXPECT_EQ(facts.first_look.holder, Owner::this_user);
        EXPECT_EQ(client_facts.client.holder, Owner::this_user);
    }
}

// Held at the end of a run only where the system names the listener as this user's: Wine names none.
TEST_P(OwnListener, IsThisUsersAtTheLoopbackAddressUntilClosed) {
    boost::asio::io_context io;
    auto acceptor = own_listener(io, GetParam());
    if (!acceptor) GTEST_SKIP() << "no such listener here";
    const tcp::endpoint converter_end(make_address("127.0.0.1"), acceptor->local_endpoint().port());
    EXPECT_EQ(this_users_listener_at(system_sockets(), converter_end), !wine_runs_this());
    acceptor->close();
    EXPECT_FALSE(this_users_listener_at(system_sockets(), converter_end));
}

INSTANTIATE_TEST_SUITE_P(Addresses, OwnListener, testing::Values("127.0.0.1", "::"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "::" ? "DualStack" : "Loopback";
                         });

}  // namespace
}  // namespace vek

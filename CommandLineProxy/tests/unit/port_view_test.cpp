// The port view over what a system lists: which listeners cover the converter's port, and the
// facts about a connection or a client, gathered in the order the rules rely on.
#include "port_sharing/port_view.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <utility>

namespace vek {
namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;
using Seen = EndLook::Seen;

// The two ends of the connection these tests ask about. Seen from the converter its local end is
// port 8086 and its remote end 41668; a question about the client's end swaps the two, so the
// tests check the direction as well as the addresses.
const tcp::endpoint converter_end(make_address("127.0.0.1"), 8086);
const tcp::endpoint cli_end(make_address("127.0.0.1"), 41668);

// ScriptedSockets::owner_of knows the first two holders. 1002 is missing from its map, so a socket
// held by it has a holder whose owner comes back untold, which is a different case from a socket
// with no holder at all.
constexpr SocketHolder this_user = 1000;
constexpr SocketHolder another_user = 1001;
constexpr SocketHolder untold_user = 1002;

// The defaults describe a listener of this user on the converter's port that is bound to no other
// device, with its IPv6-only setting not shown. An empty optional stands for a fact the system
// does not tell, not for false.
ListedSocket listener(const char* address, std::optional<SocketHolder> holder = this_user,
                      std::optional<bool> bound_elsewhere = false, std::optional<bool> ipv6_only = std::nullopt,
                      unsigned short port = 8086) {
    ListedSocket socket;
    socket.local = tcp::endpoint(make_address(address), port);
    socket.state = SocketState::listening;
    socket.holder = holder;
    socket.bound_elsewhere = bound_elsewhere;
    socket.ipv6_only = ipv6_only;
    return socket;
}

// The converter's end of the run's connection as a system lists it.
ListedSocket converter_side(std::optional<SocketHolder> holder, SocketState state = SocketState::live,
                            const char* address = "127.0.0.1") {
    ListedSocket socket;
    socket.local = tcp::endpoint(make_address(address), 8086);
    socket.remote = tcp::endpoint(make_address(address), cli_end.port());
    socket.state = state;
    socket.holder = holder;
    socket.bound_elsewhere = false;
    return socket;
}

// The first member says whether the system answered, the second what it found. Keeping them apart
// lets a test tell "no such connection" from "could not be asked".
Lookup found(ListedSocket socket) { return {true, std::move(socket)}; }

OwnEnd own_end_that(bool connected, bool made_otherwise = false, bool peer_closed = false) {
    OwnEnd own;
    own.connected = connected;
    own.made_otherwise = made_otherwise;
    own.peer_closed = peer_closed;
    return own;
}
// Both carry no socket and differ just in the flag: the first is expected to give
// Seen::not_listed, the second Seen::not_asked.
const Lookup not_found{true, std::nullopt};
const Lookup unanswered{false, std::nullopt};

// A system that answers each question with the next answer scripted for it, and keeps the order
// in which it was asked.
class ScriptedSockets final : public SocketLister {
public:
    // Taken one per pair of ends asked about, not one per call: a single call for three pairs uses
    // up three answers. Once the script runs out, the answer is not_found.
    std::deque<Lookup> lookups;
    // Taken one per call. A scripted nullopt means the listeners cannot be listed; a script that
    // has run out gives an empty list, meaning that nothing listens.
    std::deque<std::optional<std::vector<ListedSocket>>> listings;
    OwnEnd own;
    bool owners_named = true;
    // Records connections, listeners and own end questions. owner_of and names_owners leave no
    // entry, so a test that compares this list says nothing about when those two are called.
    std::vector<std::string> asked;
    // One entry per call, holding all the pairs asked about in it, which shows whether several
    // clients were put into one question.
    std::vector<std::vector<SocketEnds>> looked_up;

    std::vector<Lookup> connections(const std::vector<SocketEnds>& wanted) override {
        asked.emplace_back("connections");
        looked_up.push_back(wanted);
        std::vector<Lookup> answers;
        // The answers must stand in the order of the wanted ends and match them in number, since a
        // caller has nothing but the position to tell whose answer it is.
        for (std::size_t i = 0; i < wanted.size(); ++i) answers.push_back(next(lookups, not_found));
        return answers;
    }
    std::optional<std::vector<ListedSocket>> listeners(std::uint16_t port) override {
        EXPECT_EQ(port, 8086);
        asked.emplace_back("listeners");
        // The fallback is spelled out as an optional because next deduces Answer from both
        // arguments: a bare vector would give a second, conflicting type and would not compile.
        return next(listings, std::optional<std::vector<ListedSocket>>(std::vector<ListedSocket>{}));
    }
    Owner owner_of(SocketHolder holder) override {
        static const std::map<SocketHolder, Owner> owners = {{this_user, Owner::this_user},
                                                             {another_user, Owner::another_user}};
        const auto known = owners.find(holder);
        return known == owners.end() ? Owner::untold : known->second;
    }
    bool names_owners() override { return owners_named; }
    OwnEnd own_end(std::intptr_t native_handle, const SocketEnds& ends) override {
        asked.emplace_back("own end");
        // The handle is kept with the ends so that a test can check that both belong to the same
        // connection.
        own_ends_asked.emplace_back(native_handle, ends);
        return next(own_ends, own);
    }
    std::deque<OwnEnd> own_ends;  // answered in turn, then `own`
    std::vector<std::pair<std::intptr_t, SocketEnds>> own_ends_asked;

private:
    template <class Answer>
    static Answer next(std::deque<Answer>& answers, Answer otherwise) {
        // An empty script is no error, so a test scripts just the answers it cares about and the
        // rest fall back to the default passed in.
        if (answers.empty()) return otherwise;
        Answer answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

using Ls = std::vector<ListedSocket>;

// The default is an engaged optional around an empty vector: the listeners were looked at before
// connecting and none was there. std::nullopt would instead say that they could not be listed.
ConnectionFacts gather(ScriptedSockets& sockets, CoveringListeners before = std::vector<CoveringListener>{}) {
    return gather_connection_facts(sockets, 7, converter_end, cli_end, std::move(before));
}

// The order is what the rules rely on: the converter's end is looked at on both sides of the
// listing, and the run's own end after all of them.
TEST(PortView, GathersTheLooksInTheOrderTheRulesRelyOn) {
    ScriptedSockets sockets;
    // The first look finds a live connection without a holder, the second finds it held by this
    // user, as when it is accepted between the two. Different answers show which look filled which
    // field.
    sockets.lookups = {found(converter_side(std::nullopt)), found(converter_side(this_user))};
    sockets.listings = {Ls{listener("127.0.0.1")}};
    sockets.own = own_end_that(true, true);
    // The listener before belongs to another user and the one listed now to this user, so the test
    // fails if the two lists are swapped or one is used for both.
    const auto facts = gather(sockets, std::vector<CoveringListener>{{Owner::another_user, Family::ipv4}});
    EXPECT_EQ(sockets.asked, (std::vector<std::string>{"connections", "listeners", "connections", "own end"}));
    ASSERT_EQ(sockets.own_ends_asked.size(), 1u);
    EXPECT_EQ(sockets.own_ends_asked[0].first, 7);
    // The run's own socket is asked about from its side, local 41668 and remote 8086, while the
    // lookups below name the converter's side, local 8086 and remote 41668.
    EXPECT_EQ(sockets.own_ends_asked[0].second.local, cli_end);
    EXPECT_EQ(sockets.own_ends_asked[0].second.remote, converter_end);
    // This loop would also pass with no lookups at all; the comparison of asked above is what
    // fixes their number at two.
    for (const auto& wanted : sockets.looked_up) {
        ASSERT_EQ(wanted.size(), 1u);
        EXPECT_EQ(wanted[0].local, converter_end);
        EXPECT_EQ(wanted[0].remote, cli_end);
    }
    EXPECT_EQ(facts.first_look.seen, Seen::queued);
    EXPECT_EQ(facts.second_look.seen, Seen::named);
    EXPECT_EQ(facts.second_look.holder, Owner::this_user);
    // An ASSERT, because front() on an empty list would be undefined; the test stops here instead.
    ASSERT_TRUE(facts.now && facts.now->size() == 1);
    EXPECT_EQ(facts.now->front().owner, Owner::this_user);
    ASSERT_TRUE(facts.before && facts.before->size() == 1);
    EXPECT_EQ(facts.before->front().owner, Owner::another_user);
    EXPECT_TRUE(facts.own_end_connected);
    EXPECT_TRUE(facts.made_otherwise);
    EXPECT_TRUE(facts.owners_named);
}

TEST(PortView, WhatOneLookSaysOfTheConvertersEnd) {
    // A holder makes the look named, even when the socket is closing. Without one the state
    // decides: live means queued, closing means closed. A listening or opening socket counts as
    // not listed, whoever holds it.
    struct Case {
        const char* name;
        Lookup lookup;
        Seen seen;
        Owner holder;
        Family family;
    } const cases[] = {
        {"accepted by the user's program", found(converter_side(this_user)), Seen::named, Owner::this_user,
         Family::ipv4},
        {"accepted by another user's program", found(converter_side(another_user)), Seen::named, Owner::another_user,
         Family::ipv4},
        {"held by a process whose user cannot be told", found(converter_side(untold_user)), Seen::named, Owner::untold,
         Family::ipv4},
        {"closed on that side, still held", found(converter_side(another_user, SocketState::closing)), Seen::named,
         Owner::another_user, Family::ipv4},
        {"waiting to be accepted", found(converter_side(std::nullopt)), Seen::queued, Owner::untold, Family::ipv4},
        {"what is left of a closed connection", found(converter_side(std::nullopt, SocketState::closing)), Seen::closed,
         Owner::untold, Family::ipv4},
        {"waiting at a dual-stack listener", found(converter_side(std::nullopt, SocketState::live, "::ffff:127.0.0.1")),
         Seen::queued, Owner::untold, Family::ipv6},
        // Where no socket has the ends, a system may answer with the listener that would take them.
        {"a listener is not the connection", found(listener("127.0.0.1", another_user)), Seen::not_listed,
         Owner::untold, Family::ipv4},
        // Still asking for a connection from those ends: a newer connection than the one asked about.
        {"a socket still opening a connection is not the connection",
         found(converter_side(this_user, SocketState::opening)), Seen::not_listed, Owner::untold, Family::ipv4},
        {"no such connection", not_found, Seen::not_listed, Owner::untold, Family::ipv4},
        {"the system could not be asked", unanswered, Seen::not_asked, Owner::untold, Family::ipv4},
    };
    for (const auto& row : cases) {
        ScriptedSockets sockets;
        // One answer is scripted, so the first look gets it and the second falls back to
        // not_found. That is why the test reads first_look alone.
        sockets.lookups = {row.lookup};
        const EndLook look = gather(sockets).first_look;
        EXPECT_EQ(look.seen, row.seen) << row.name;
        EXPECT_EQ(look.holder, row.holder) << row.name;
        // The family is compared just where the look found the connection. In the remaining rows
        // the ipv4 in the table is a filler that nothing checks.
        if (row.seen == Seen::named || row.seen == Seen::queued || row.seen == Seen::closed)
            EXPECT_EQ(look.family, row.family) << row.name;
    }
}

TEST(PortView, WithoutItsOwnEndAConnectionIsNoConnection) {
    ScriptedSockets sockets;
    // The fourth argument is the run's own end, here unknown. The facts must then come back
    // without a single lookup, listing or own end question.
    const auto facts = gather_connection_facts(sockets, 7, converter_end, std::nullopt, std::nullopt);
    EXPECT_FALSE(facts.own_end_connected);
    EXPECT_TRUE(sockets.asked.empty()) << "nothing to look the connection up by";
    ScriptedSockets reset;
    // Here the ends are known, but the socket itself is no longer connected; the result must be
    // the same as without an end.
    reset.own = own_end_that(false);
    EXPECT_FALSE(gather(reset).own_end_connected);
}

// Only where it would be handed the connection: a neighbour elsewhere is never among them.
TEST(PortView, TheListenersThatCoverTheConvertersPort) {
    ScriptedSockets sockets;
    sockets.listings = {Ls{listener("127.0.0.2", another_user), listener("::1", another_user),
                           listener("::", another_user, false, true), listener("0.0.0.0", another_user, true),
                           listener("127.0.0.1", another_user, false, std::nullopt, 8087), converter_side(another_user),
                           listener("127.0.0.1"), listener("::", untold_user, false, std::nullopt),
                           listener("0.0.0.0", std::nullopt, std::nullopt), listener("::ffff:127.0.0.1", another_user)},
                        std::nullopt};
    const CoveringListeners covering = look_at_listeners(sockets, converter_end);
    ASSERT_TRUE(covering);
    ASSERT_EQ(covering->size(), 4u);
    EXPECT_EQ((*covering)[0].owner, Owner::this_user);
    EXPECT_EQ((*covering)[0].family, Family::ipv4);
    EXPECT_EQ((*covering)[1].owner, Owner::untold);
    EXPECT_EQ((*covering)[1].family, Family::ipv6);
    EXPECT_EQ((*covering)[2].owner, Owner::untold) << "a listener without a holder is nobody's known one";
    EXPECT_EQ((*covering)[3].owner, Owner::another_user);
    // The family follows the address as listed, so an IPv4-mapped listener counts as ipv6 although
    // it covers an IPv4 address.
    EXPECT_EQ((*covering)[3].family, Family::ipv6);
    EXPECT_EQ(look_at_listeners(sockets, converter_end), std::nullopt) << "the listeners cannot be listed";
}

TEST(PortView, WhetherAListenerCoversTheConvertersPort) {
    struct Case {
        const char* name;
        ListedSocket listener;
        Coverage expected;
    } const cases[] = {
        {"127.0.0.1", listener("127.0.0.1"), Coverage::yes},
        {"0.0.0.0", listener("0.0.0.0"), Coverage::yes},
        {"dual-stack ::", listener("::", this_user, false, false), Coverage::yes},
        {"IPv4-mapped 127.0.0.1", listener("::ffff:127.0.0.1"), Coverage::yes},
        {"IPv6-only ::", listener("::", this_user, false, true), Coverage::no},
        {":: whose IPv6-only is not shown", listener("::", this_user, false, std::nullopt), Coverage::maybe},
        {"device not shown", listener("127.0.0.1", this_user, std::nullopt), Coverage::maybe},
        {"bound to another device", listener("0.0.0.0", this_user, true), Coverage::no},
        {"another address", listener("127.0.0.2"), Coverage::no},
        {"IPv6 loopback", listener("::1"), Coverage::no},
        {"another port", listener("127.0.0.1", this_user, false, std::nullopt, 8087), Coverage::no},
        {"a connection is no listener", converter_side(this_user), Coverage::no},
    };
    for (const auto& row : cases) EXPECT_EQ(covers(row.listener, converter_end), row.expected) << row.name;
}

// Only the run's own converter is a reason to hold the turn at the end.
TEST(PortView, WhetherThisUsersListenerCoversTheConvertersPort) {
    struct Case {
        const char* name;
        // An empty list and nullopt are different answers from the system, yet both must give
        // false: without a listener known to be this user's there is nothing to report.
        std::optional<Ls> listeners;
        bool expected;
    } const cases[] = {
        {"nothing listens", Ls{}, false},
        {"the listeners cannot be listed", std::nullopt, false},
        {"127.0.0.1", Ls{listener("127.0.0.1")}, true},
        {"another user's on 0.0.0.0", Ls{listener("0.0.0.0", another_user)}, false},
        {"another user's and this user's", Ls{listener("127.0.0.1", another_user), listener("0.0.0.0")}, true},
        {"without an owner", Ls{listener("127.0.0.1", std::nullopt)}, false},
        {"whose owner cannot be told", Ls{listener("127.0.0.1", untold_user)}, false},
        {"this user's elsewhere only", Ls{listener("127.0.0.2"), listener("::", this_user, false, true)}, false},
    };
    // One covering listener of this user is enough, even beside another user's on the more exact
    // address. A listener with no holder or an untold owner does not count as this user's.
    for (const auto& row : cases) {
        ScriptedSockets sockets;
        sockets.listings = {row.listeners};
        EXPECT_EQ(this_users_listener_at(sockets, converter_end), row.expected) << row.name;
    }
}

// A flood of clients is decided on with one question for all that wait together; then whether each
// of the converter's own sockets is still connected, which says that what was seen at the client's
// end was that client.
TEST(PortView, TheClientsOfTheConverterAreAskedAboutTogether) {
    ScriptedSockets sockets;
    ListedSocket client = converter_side(this_user);
    // converter_side describes the converter's end; swapping the addresses turns it into the
    // client's end, local 41668 and remote 8086. The copy made next inherits the swap.
    std::swap(client.local, client.remote);
    ListedSocket gone = client;
    gone.holder.reset();
    gone.state = SocketState::closing;
    // Client 11 has no readable end and uses up no answer, so these go to clients 10, 12 and 13.
    // The own ends on the next line are handed out the same way.
    sockets.lookups = {found(client), found(gone), unanswered};
    sockets.own_ends = {own_end_that(true), own_end_that(true, false, true), own_end_that(false)};
    const tcp::endpoint other_client(make_address("127.0.0.1"), 41669);
    // Clients 10 and 13 share the same ends on purpose or not, the script answers by position: 10
    // is found, 13 gets the unanswered lookup.
    const auto facts = gather_client_facts(sockets, converter_end,
                                           {{10, cli_end}, {11, std::nullopt}, {12, other_client}, {13, cli_end}});
    EXPECT_EQ(sockets.asked, (std::vector<std::string>{"connections", "own end", "own end", "own end"}));
    ASSERT_EQ(sockets.own_ends_asked.size(), 3u);
    // Index 1 is client 12, not 11, because the client without an end is skipped here too. The
    // ends are the converter's own this time, the reverse of those looked up.
    EXPECT_EQ(sockets.own_ends_asked[1].first, 12);
    EXPECT_EQ(sockets.own_ends_asked[1].second.local, converter_end);
    EXPECT_EQ(sockets.own_ends_asked[1].second.remote, other_client);
    ASSERT_EQ(sockets.looked_up.size(), 1u);
    ASSERT_EQ(sockets.looked_up[0].size(), 3u) << "the client whose end cannot be read is not looked up";
    EXPECT_EQ(sockets.looked_up[0][1].local, other_client);
    EXPECT_EQ(sockets.looked_up[0][1].remote, converter_end);
    // The result still has one entry per client in the order given, the unreadable one included,
    // so facts[1] belongs to client 11 and the later ones do not shift.
    ASSERT_EQ(facts.size(), 4u);
    EXPECT_EQ(facts[0].client.seen, Seen::named);
    EXPECT_EQ(facts[0].client.holder, Owner::this_user);
    EXPECT_EQ(facts[1].client.seen, Seen::not_listed) << "reset: its end cannot be read";
    EXPECT_EQ(facts[2].client.seen, Seen::closed);
    EXPECT_EQ(facts[3].client.seen, Seen::not_asked);
    for (const auto& each : facts) EXPECT_TRUE(each.owners_named);
    EXPECT_TRUE(facts[0].connection_live);
    EXPECT_FALSE(facts[1].connection_live);
    // Client 12's own end reports connected together with peer_closed; being connected is not
    // enough for connection_live.
    EXPECT_FALSE(facts[2].connection_live) << "closed its side, as no run does before its answer";
    EXPECT_FALSE(facts[3].connection_live) << "reset since it was accepted";
}

TEST(PortView, ALiveConnectionComesBeforeWhatIsLeftOfAnEarlierOne) {
    // The three sockets differ in holder: none, another user and this user. The holder of the
    // match therefore tells which one was picked.
    const ListedSocket left_over = converter_side(std::nullopt, SocketState::closing);
    const ListedSocket live = converter_side(another_user);
    ListedSocket elsewhere = converter_side(this_user);
    elsewhere.remote = tcp::endpoint(make_address("127.0.0.1"), 41669);
    ListedSocket listening = listener("127.0.0.1");
    // With this remote end the listener matches the wanted ends exactly, so its listening state
    // alone must rule it out.
    listening.remote = cli_end;
    const SocketEnds wanted{converter_end, cli_end};
    // Both orders are tried, so that taking the first match in the list would fail on one of them.
    for (const auto& sockets : {Ls{left_over, live, elsewhere}, Ls{elsewhere, live, left_over}}) {
        const auto match = connection_among(sockets, wanted);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->holder, another_user);
    }
    // With no live match, the closing socket is still returned: it tells that the connection
    // existed and has ended, which is more than finding nothing.
    const auto only_left_over = connection_among({elsewhere, left_over, listening}, wanted);
    ASSERT_TRUE(only_left_over);
    EXPECT_EQ(only_left_over->state, SocketState::closing);
    EXPECT_EQ(connection_among({listening}, wanted), std::nullopt) << "a listener is no connection";
    // A dual-stack listener's connection is listed with IPv4-mapped addresses.
    EXPECT_TRUE(connection_among({converter_side(this_user, SocketState::live, "::ffff:127.0.0.1")}, wanted));
}

}  // namespace
}  // namespace vek

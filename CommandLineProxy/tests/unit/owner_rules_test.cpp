// Whose program is on the port: one row per rule, named after what it protects against, and a row
// for each attack that the rules keep out.
#include "port_sharing/owner_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vek {
namespace {

using Seen = EndLook::Seen;
using L = std::vector<CoveringListener>;

// The holder counts only for an end seen as named; the helpers below fill in Owner::untold, since
// those looks tell of no owner. That is not the same as named(Owner::untold), where an entry was
// found but its owner could not be told. The family defaults to IPv4, so a case spells it out only
// where IPv6 matters.
EndLook named(Owner holder, Family family = Family::ipv4) { return {Seen::named, holder, family}; }
EndLook queued(Family family = Family::ipv4) { return {Seen::queued, Owner::untold, family}; }
EndLook closed(Family family = Family::ipv4) { return {Seen::closed, Owner::untold, family}; }
// Takes no family, unlike the three above: with no entry for the end there is nothing to read one
// from, and IPv4 merely fills the field. The same holds for not_asked.
EndLook not_listed() { return {Seen::not_listed, Owner::untold, Family::ipv4}; }
EndLook not_asked() { return {Seen::not_asked, Owner::untold, Family::ipv4}; }

// The family of a listener is weighed against that of the look. With own() and
// foreign(Family::ipv6) seen before, a closed() IPv4 end is sent to, as the IPv6 listener took
// nothing; a not_listed() end is refused, because no family is known that would rule that listener
// out.
CoveringListener own(Family family = Family::ipv4) { return {Owner::this_user, family}; }
CoveringListener foreign(Family family = Family::ipv4) { return {Owner::another_user, family}; }
CoveringListener untold_owner(Family family = Family::ipv4) { return {Owner::untold, family}; }

// What the run saw, built up from a connection that nothing was seen to take.
class Saw {
public:
    // For cases in which nothing changed between the two looks.
    Saw& looks(EndLook both) { return looks(both, both); }
    // The order matters: looks(queued(), closed()) with the user's listener there now is refused,
    // while queued() at both looks with the same listener is sent to.
    Saw& looks(EndLook first, EndLook second) {
        facts_.first_look = first;
        facts_.second_look = second;
        return *this;
    }
    // An empty list and std::nullopt are different facts: the first says that nothing listened,
    // the second that the listing failed. For a closed() end the empty list leads to refuse and
    // std::nullopt to cannot_tell.
    Saw& before(CoveringListeners listeners) {
        facts_.before = std::move(listeners);
        return *this;
    }
    // Kept apart from the listeners seen before, because a listener that appeared since proves
    // less: not_listed() with own() only here is refused, as the user's converter may have come
    // after the connection was taken.
    Saw& now(CoveringListeners listeners) {
        facts_.now = std::move(listeners);
        return *this;
    }
    // This and the two setters below move their flag one way only; a case that leaves them out
    // keeps the value ConnectionFacts starts with.
    Saw& made_otherwise() {
        facts_.made_otherwise = true;
        return *this;
    }
    Saw& own_end_gone() {
        facts_.own_end_connected = false;
        return *this;
    }
    Saw& no_owners_named() {
        facts_.owners_named = false;
        return *this;
    }
    const ConnectionFacts& facts() const { return facts_; }

private:
    // Every chain of setters starts from these facts, so a row states only what differs from them.
    // The lambda is needed because several fields are set before the value is stored.
    ConnectionFacts facts_ = [] {
        ConnectionFacts nothing;
        nothing.first_look = not_listed();
        nothing.second_look = not_listed();
        // Set to an empty list on purpose: a row that does not mention listeners means that they
        // were listed and none was found, not that the listing failed.
        nothing.before = L{};
        nothing.now = L{};
        return nothing;
    }();
};

// The rows of connection_rules, by what they protect against.
enum RuleRow : std::size_t {
    // Each value is used as an index into connection_rules, this one being 0, so the order here
    // must follow that table. A rule inserted or moved there needs the same change here, or the
    // rows after it are compared with the wrong rule.
    own_end_gone_rule,
    another_users_end_rule,
    users_own_end_rule,
    queued_at_own_listener_rule,
    made_otherwise_rule,
    another_users_listener_rule,
    no_owners_named_rule,
    only_own_listeners_rule,
    did_not_answer_rule,
    taken_unseen_rule,
};

// The rule is stated besides the verdict because rules share verdicts: five of them refuse and
// four send, so a row could get the right verdict for the wrong reason.
struct ConnectionCase {
    const char* name;
    Saw saw;
    ConnectionVerdict expected;
    RuleRow rule;
};

constexpr auto send = ConnectionVerdict::send;
constexpr auto refuse = ConnectionVerdict::refuse;
constexpr auto cannot_tell = ConnectionVerdict::cannot_tell;

// Rows to which several rules could apply also pin down which one wins. An end named as this
// user's is sent to even with made_otherwise set, yet refused once the run's own end is gone.
TEST(OwnerRules, DecideTheRunsConnection) {
    const ConnectionCase cases[] = {
        // The run's own end reset: what is listed at its ends may be a pair planted there since,
        // even one with the user's converter at its other end.
        {"a socket pair planted at the run's ends after a reset", Saw().looks(named(Owner::this_user)).own_end_gone(),
         refuse, own_end_gone_rule},
        {"a made-up completion, then a reset", Saw().looks(not_listed()).before(L{own()}).own_end_gone(), refuse,
         own_end_gone_rule},

        {"another user's program accepted", Saw().looks(named(Owner::another_user)).before(L{own()}), refuse,
         another_users_end_rule},
        {"another user's program accepted while the port was listed", Saw().looks(queued(), named(Owner::another_user)),
         refuse, another_users_end_rule},

        {"the user's converter accepted, another user's listener seen before",
         Saw().looks(named(Owner::this_user)).before(L{foreign()}), send, users_own_end_rule},
        {"the user's converter accepted and stopped listening while the port was listed",
         Saw().looks(queued(), named(Owner::this_user)), send, users_own_end_rule},
        {"the user's converter accepted a connection made by a SYN sent again",
         Saw().looks(named(Owner::this_user)).made_otherwise(), send, users_own_end_rule},

        // Not accepted yet: alive in a queue, not taken and gone.
        {"the user's converter came to listen as the run connected, and accepts later",
         Saw().looks(queued()).now(L{own()}), send, queued_at_own_listener_rule},
        {"a dual-stack converter of the user's, slow to accept",
         Saw().looks(queued(Family::ipv6)).now(L{own(Family::ipv6)}), send, queued_at_own_listener_rule},
        {"another user's IPv6-only listener beside the converter, where the system does not show IPv6-only",
         Saw().looks(queued()).before(L{own(), foreign(Family::ipv6)}).now(L{own(), foreign(Family::ipv6)}), send,
         queued_at_own_listener_rule},
        {"queued at the user's converter by a SYN sent again", Saw().looks(queued()).now(L{own()}).made_otherwise(),
         send, queued_at_own_listener_rule},
        {"queued once, then closed: taken and answered meanwhile, the user's converter listening by then",
         Saw().looks(queued(), closed()).now(L{own()}), refuse, taken_unseen_rule},
        {"queued where the listeners now cannot be listed", Saw().looks(queued()).now(std::nullopt), cannot_tell,
         did_not_answer_rule},

        {"a late SYN taken by whoever listened by then", Saw().looks(closed()).before(L{own()}).made_otherwise(),
         refuse, made_otherwise_rule},
        {"a simultaneous open from a socket bound to the port",
         Saw().looks(not_listed()).before(L{own()}).made_otherwise(), refuse, made_otherwise_rule},
        {"a late SYN queued at another user's deferring listener",
         Saw().looks(queued()).before(L{own()}).now(L{foreign()}).made_otherwise(), refuse, made_otherwise_rule},

        {"a made-up completion from a listener seen when connecting", Saw().looks(closed()).before(L{foreign()}),
         refuse, another_users_listener_rule},
        {"a program that came after the run looked and listens on", Saw().looks(queued()).now(L{foreign()}), refuse,
         another_users_listener_rule},
        {"a dual-stack listener of another user", Saw().looks(closed(Family::ipv6)).before(L{foreign(Family::ipv6)}),
         refuse, another_users_listener_rule},
        {"another user's listener beside the user's, either may take it",
         Saw().looks(closed()).before(L{own(), foreign()}), refuse, another_users_listener_rule},
        {"another user's listener where the connection is listed nowhere",
         Saw().looks(not_listed()).before(L{own(), foreign(Family::ipv6)}), refuse, another_users_listener_rule},

        {"Wine names no owner for any socket", Saw().looks(queued()).before(L{untold_owner()}).no_owners_named(), send,
         no_owners_named_rule},
        {"Wine, the listeners not listed", Saw().looks(not_listed()).before(std::nullopt).no_owners_named(), send,
         no_owners_named_rule},

        {"the user's converter answered and closed at once", Saw().looks(closed()).before(L{own()}), send,
         only_own_listeners_rule},
        {"another user's listener in the other family took nothing",
         Saw().looks(closed()).before(L{own(), foreign(Family::ipv6)}), send, only_own_listeners_rule},
        {"a process listed for the end that no longer exists, the user's listener seen",
         Saw().looks(named(Owner::untold)).before(L{own()}), send, only_own_listeners_rule},

        {"the listeners could not be listed before connecting", Saw().looks(closed()).before(std::nullopt), cannot_tell,
         did_not_answer_rule},
        {"the connection could not be looked up", Saw().looks(not_asked()), cannot_tell, did_not_answer_rule},

        {"a made-up completion from a program that came and went unseen", Saw().looks(closed()), refuse,
         taken_unseen_rule},
        {"taken and reset by a program that came and went unseen", Saw().looks(not_listed()), refuse,
         taken_unseen_rule},
        {"nothing listened when connecting; the user's converter listens by now",
         Saw().looks(not_listed()).now(L{own()}), refuse, taken_unseen_rule},
        {"a process listed for the end that no longer exists, nothing seen before", Saw().looks(named(Owner::untold)),
         refuse, taken_unseen_rule},
        {"a listener whose owner cannot be told", Saw().looks(closed()).before(L{untold_owner()}), refuse,
         taken_unseen_rule},
    };
    // Holds views, not copies, so the names must outlive the loop.
    std::set<std::string_view> rules_that_decided;
    for (const ConnectionCase& row : cases) {
        const ConnectionRule& rule = rule_for(row.saw.facts());
        EXPECT_EQ(rule.name, connection_rules[row.rule].name) << row.name;
        EXPECT_EQ(rule.verdict, row.expected) << row.name;
        // Asked separately from rule_for, so that the two cannot come to different answers
        // unnoticed.
        EXPECT_EQ(decide(row.saw.facts()), row.expected) << row.name;
        // Records the rule that really decided, not the one the row expects; repeats collapse into
        // one entry.
        rules_that_decided.insert(rule.name);
    }
    // Relies on every rule having a name of its own, as two with one name would count once. A rule
    // added to the table without a row that reaches it fails here.
    EXPECT_EQ(rules_that_decided.size(), std::size(connection_rules)) << "a rule that no case reaches";
}

// The ClientFacts argument selects another overload of decide than the one above. Here a look that
// got no answer turns the client away, where the run's own connection would get cannot_tell.
TEST(OwnerRules, DecideAClientOfTheConverter) {
    struct Case {
        const char* name;
        EndLook client;
        // False does not by itself let a client in: queued() is served with it, but an end named
        // as another user's is still turned away.
        bool owners_named;
        ClientVerdict expected;
        // Last and with a default, so that only the two rows about a reset client have to state
        // it.
        bool connection_live = true;
    } const cases[] = {
        {"the user's own run", named(Owner::this_user), true, ClientVerdict::serve},
        // Reset after it sent its request, its ends free for the user's own run to connect from: what
        // was seen there is that run, not this client.
        {"another user's client reset, the user's run at the same ends", named(Owner::this_user), true,
         ClientVerdict::turn_away, false},
        {"a reset client, where no owner is named at all", queued(), false, ClientVerdict::turn_away, false},
        {"another user's program", named(Owner::another_user), true, ClientVerdict::turn_away},
        {"another user's program, where other sockets are named nobody's", named(Owner::another_user), false,
         ClientVerdict::turn_away},
        {"a process whose user cannot be told", named(Owner::untold), true, ClientVerdict::turn_away},
        // The CLI keeps its end open until the answer is done: a client gone already is no run of the user's.
        {"a program that sent its request and closed at once", closed(), true, ClientVerdict::turn_away},
        {"a program that reset its connection", not_listed(), true, ClientVerdict::turn_away},
        {"the system did not answer", not_asked(), true, ClientVerdict::turn_away},
        {"Wine names no owner for any socket", queued(), false, ClientVerdict::serve},
    };
    for (const Case& row : cases) {
        // Made anew for each row, so nothing carries over from the row before.
        ClientFacts facts;
        facts.client = row.client;
        facts.owners_named = row.owners_named;
        facts.connection_live = row.connection_live;
        EXPECT_EQ(decide(facts), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace vek

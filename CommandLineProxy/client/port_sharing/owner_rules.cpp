// The rules of whose program is on the port, as tables; docs/port-owner.md gives the reasons.
#include "port_sharing/owner_rules.hpp"

#include <algorithm>
#include <iterator>

namespace vek {
namespace {

using Seen = EndLook::Seen;

// Only these three states carry a meaningful family. After not_listed or not_asked the field still
// holds its default, ipv4, and filtering listeners by it would drop the IPv6 ones for no reason.
bool lists_a_socket(const EndLook& look) {
    return look.seen == Seen::named || look.seen == Seen::queued || look.seen == Seen::closed;
}

// The holder counts only in a named look; in the other states it stays at untold.
bool named_as(const EndLook& look, Owner owner) { return look.seen == Seen::named && look.holder == owner; }

// One look is enough: an end queued at the first look may have been accepted, and so named, by the
// second. If the two looks name different users, the row for another user comes first in the table
// and refuses.
bool converter_end_named_as(const ConnectionFacts& facts, Owner owner) {
    return named_as(facts.first_look, owner) || named_as(facts.second_look, owner);
}

// The listeners among `listeners` that could have taken the connection: where a look listed it,
// only those of the family it is listed in.
std::vector<CoveringListener> could_take(const ConnectionFacts& facts, const std::vector<CoveringListener>& listeners) {
    // The first look gives the family if it lists a socket; the second is used only when the first
    // does not.
    const EndLook& listed = lists_a_socket(facts.first_look) ? facts.first_look : facts.second_look;
    // With no family known, every listener stays a candidate, so another user's counts whichever
    // family it is in.
    if (!lists_a_socket(listed)) return listeners;
    std::vector<CoveringListener> same_family;
    std::copy_if(listeners.begin(), listeners.end(), std::back_inserter(same_family),
                 [&](const CoveringListener& listener) { return listener.family == listed.family; });
    return same_family;
}

// The test for empty is needed because all_of is true of an empty list: a port where no listener
// was seen would pass as the user's own. One listener with an untold owner also makes this false.
bool only_the_users_own(const std::vector<CoveringListener>& listeners) {
    return !listeners.empty() && std::all_of(listeners.begin(), listeners.end(), [](const CoveringListener& listener) {
        return listener.owner == Owner::this_user;
    });
}

bool another_users_among(const ConnectionFacts& facts, const CoveringListeners& listeners) {
    // False here means only that nothing is known against the connection; system_did_not_answer
    // looks at the missing list further down the table.
    if (!listeners) return false;
    const auto candidates = could_take(facts, *listeners);
    return std::any_of(candidates.begin(), candidates.end(),
                       [](const CoveringListener& listener) { return listener.owner == Owner::another_user; });
}

bool own_end_gone(const ConnectionFacts& facts) { return !facts.own_end_connected; }

bool another_users_end(const ConnectionFacts& facts) { return converter_end_named_as(facts, Owner::another_user); }

bool users_own_end(const ConnectionFacts& facts) { return converter_end_named_as(facts, Owner::this_user); }

// Queued at both looks, the same connection waited at one listener all along, which therefore
// listened when the port was listed in between.
bool queued_at_the_users_own_listener(const ConnectionFacts& facts) {
    return facts.first_look.seen == Seen::queued && facts.second_look.seen == Seen::queued && facts.now &&
           only_the_users_own(could_take(facts, *facts.now));
}

bool made_otherwise(const ConnectionFacts& facts) { return facts.made_otherwise; }

bool another_users_listener(const ConnectionFacts& facts) {
    return another_users_among(facts, facts.before) || another_users_among(facts, facts.now);
}

bool no_owner_named_anywhere(const ConnectionFacts& facts) { return !facts.owners_named; }

// Holds only because the made_otherwise row stands earlier: the list from before the attempt tells
// nothing of who took a SYN sent again later.
bool answered_where_only_the_users_own_listened(const ConnectionFacts& facts) {
    return facts.before && only_the_users_own(could_take(facts, *facts.before));
}

// Reached only where what was seen decides nothing: a question left unanswered might have.
bool system_did_not_answer(const ConnectionFacts& facts) {
    // not_listed is an answer and does not count here; only not_asked or a missing list does.
    return !facts.before || !facts.now || facts.first_look.seen == Seen::not_asked ||
           facts.second_look.seen == Seen::not_asked;
}

bool whatever(const ConnectionFacts& /*facts*/) { return true; }

bool client_connection_gone(const ClientFacts& facts) { return !facts.connection_live; }

bool users_own_client(const ClientFacts& facts) { return named_as(facts.client, Owner::this_user); }

bool another_users_client(const ClientFacts& facts) { return named_as(facts.client, Owner::another_user); }

bool no_client_owner_named_anywhere(const ClientFacts& facts) { return !facts.owners_named; }

bool any_client(const ClientFacts& /*facts*/) { return true; }

}  // namespace

// Order matters, as each row relies on those above having failed. Say the looks are not_listed
// then closed in ipv4, `now` is empty, and `before` holds this user's ipv4 listener: the eighth
// row sends. Add another user's ipv4 listener to `before` and the sixth refuses; were that one
// ipv6, could_take would drop it and the eighth would still send.
const ConnectionRule connection_rules[10] = {
    {"the run's own end is no longer connected", own_end_gone, ConnectionVerdict::refuse},
    {"another user's program holds the converter's end", another_users_end, ConnectionVerdict::refuse},
    {"the user's own program holds the converter's end", users_own_end, ConnectionVerdict::send},
    {"queued at the user's own listener", queued_at_the_users_own_listener, ConnectionVerdict::send},
    {"made by a SYN sent again, or by the other end at the same time", made_otherwise, ConnectionVerdict::refuse},
    {"another user's listener could have taken it, before or now", another_users_listener, ConnectionVerdict::refuse},
    {"the system names no owner at all", no_owner_named_anywhere, ConnectionVerdict::send},
    {"answered where only the user's own listeners could take it", answered_where_only_the_users_own_listened,
     ConnectionVerdict::send},
    {"the system did not answer what decides", system_did_not_answer, ConnectionVerdict::cannot_tell},
    {"taken by a program that came and went unseen", whatever, ConnectionVerdict::refuse},
};

// A client's end that is queued, closed, not listed, not asked about or named with an untold owner
// falls through to the last row, unless the system names no owners at all.
const ClientRule client_rules[5] = {
    {"the client's connection is no longer connected", client_connection_gone, ClientVerdict::turn_away},
    {"the user's own program holds the client's end", users_own_client, ClientVerdict::serve},
    {"another user's program holds the client's end", another_users_client, ClientVerdict::turn_away},
    {"the system names no owner at all", no_client_owner_named_anywhere, ClientVerdict::serve},
    {"the client is gone already, or nobody's", any_client, ClientVerdict::turn_away},
};

// The result of find_if is dereferenced without a test for the end, so the last row must keep
// matching everything. The reference points into the table itself and stays valid after the facts
// are gone.
const ConnectionRule& rule_for(const ConnectionFacts& facts) {
    return *std::find_if(std::begin(connection_rules), std::end(connection_rules),
                         [&](const ConnectionRule& rule) { return rule.matches(facts); });
}

const ClientRule& rule_for(const ClientFacts& facts) {
    return *std::find_if(std::begin(client_rules), std::end(client_rules),
                         [&](const ClientRule& rule) { return rule.matches(facts); });
}

}  // namespace vek

// Whose program is on the converter's port: the CLI's decision on its connection, and the stand-in
// converter's on a client, each one table of rules read top to bottom, the first that matches
// deciding. docs/port-owner.md holds the same rows with the reason for each.
#pragma once

#include <string_view>

#include "port_sharing/owner_facts.hpp"

namespace vek {

enum class ConnectionVerdict {
    send,         // the user's own program, or one the system cannot tell at all: send the request
    refuse,       // another user's program, or one that may be: nothing is sent
    cannot_tell,  // the system did not answer what decides: nothing is sent
};

enum class ClientVerdict { serve, turn_away };

template <class Facts, class Verdict>
struct Rule {
    std::string_view name;
    bool (*matches)(const Facts& facts);
    Verdict verdict;
};

using ConnectionRule = Rule<ConnectionFacts, ConnectionVerdict>;
using ClientRule = Rule<ClientFacts, ClientVerdict>;

// The rows, in order; the last matches whatever the facts.
extern const ConnectionRule connection_rules[10];
extern const ClientRule client_rules[5];

// The first row that matches.
const ConnectionRule& rule_for(const ConnectionFacts& facts);
const ClientRule& rule_for(const ClientFacts& facts);

inline ConnectionVerdict decide(const ConnectionFacts& facts) { return rule_for(facts).verdict; }
inline ClientVerdict decide(const ClientFacts& facts) { return rule_for(facts).verdict; }

}  // namespace vek

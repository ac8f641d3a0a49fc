// Judging whose program accepted the connection from what the system says of its process.
#include "exchange/peer_owner.hpp"

#include <gtest/gtest.h>

namespace vek {
namespace {

TEST(OwnerFromProcess, CountsOnlyAProcessKnownToBeAnotherUsersAsAnotherUsers) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> owning_process;
        process_user user;
        peer_owner expected;
    };
    const Case cases[] = {
        {"same user", 4242, process_user::this_user, peer_owner::this_user},
        {"other user", 4242, process_user::another_user, peer_owner::another_user},
        // A process that this user may not even open is not this user's.
        {"process that cannot be opened", 4242, process_user::cannot_open, peer_owner::another_user},
        {"process gone", 4242, process_user::gone, peer_owner::unknown},
        {"user not told", 4242, process_user::cannot_tell, peer_owner::unknown},
        {"no row", std::nullopt, process_user::another_user, peer_owner::unknown},
        // Wine names process 0 for every connection.
        {"process 0", 0, process_user::another_user, peer_owner::unknown},
    };
    for (const auto& row : cases) {
        std::optional<std::uint32_t> asked;
        const auto owner = owner_from_process(row.owning_process, [&](std::uint32_t process) {
            asked = process;
            return row.user;
        });
        EXPECT_EQ(owner, row.expected) << row.name;
        if (asked) EXPECT_EQ(asked, row.owning_process) << row.name;
    }
}

}  // namespace
}  // namespace vek

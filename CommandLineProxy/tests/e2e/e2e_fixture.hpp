// GoogleTest fixtures giving each end-to-end case its own sandbox.
#pragma once

#include "outcome.hpp"
#include "sandbox.hpp"
#include "scenario_text.hpp"
#include "test_configuration.hpp"

#include <gtest/gtest.h>

namespace vek_e2e {

class e2e_test : public testing::Test {
protected:
    sandbox box;
};

template <class Case>
class e2e_table_test : public testing::TestWithParam<Case> {
protected:
    sandbox box;
};

// Table rows carry a `name` usable as a test name (letters, digits, underscores).
struct row_name {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace vek_e2e

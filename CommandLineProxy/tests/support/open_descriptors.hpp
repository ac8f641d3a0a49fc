// How many descriptors this process has open: a test's way to see that code keeps none it made.
#pragma once

#include <cstddef>

namespace vek_test {

std::size_t open_descriptor_count();

}  // namespace vek_test

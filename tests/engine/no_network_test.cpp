// Without Windows Sockets a mapping cannot listen, and it says so instead of looking idle.
#include "engine/port_mapping.h"
#include "tests/support/process_threads.h"
#include "tests/support/test_engine.h"

#include <gtest/gtest.h>

namespace {

// This program never starts Windows Sockets, as if it had failed to start.
TEST(WithoutWindowsSockets, AMappingShowsFailedAndHoldsNoThread)
{
    const int before = threadCount();
    PortMapping mapping(testEngine(), "127.0.0.1", 80, 0);
    EXPECT_EQ(mapping.state->status.load(), MappingStatus::Failed);
    EXPECT_EQ(threadCount(), before);
}

}  // namespace

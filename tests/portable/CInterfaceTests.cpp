/*
 * Calls a C-linkage check and shows whatever failure text it leaves in the buffer.
 */
#include <gtest/gtest.h>

extern "C" int portable_c_check(char *failure, size_t failure_size);

TEST(PortableCInterface, CallableFromC)
{
    char failure[256] = "";
    EXPECT_EQ(0, portable_c_check(failure, sizeof failure)) << failure;
}

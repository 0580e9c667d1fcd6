/*
 * Compares caseNameOf with a table of texts and the names they must give.
 */
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

TEST(CaseName, KeepsLettersAndDigitsAndTellsSeparatorsAndBytesApart)
{
    // The escape \xE9 ends before the t, which is no hexadecimal digit.
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"list --force", "list_force"}, {"USB\\VID_7A11&PID_0010", "USB_VID_7A11_PID_0010"},
        {"USB\\VID7A11&PID0010", "USB_VID7A11_PID0010"}, {"S1\\", "S1_"}, {".", "_"}, {"\xE9tat", "xE9tat"},
        {"", "Empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testsupport::caseNameOf(c.text), c.name) << c.text;
}

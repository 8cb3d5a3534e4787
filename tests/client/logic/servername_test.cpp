/*
 * Checks that serverNameFromAnswer trims the answer, returns empty text when nothing remains,
 * keeps text that already holds a double backslash, and otherwise prefixes two backslashes, so a
 * single leading one becomes three.
 */
#include "quarnel/servername.h"

#include <gtest/gtest.h>

using quarnel::serverNameFromAnswer;

TEST(ServerName, FromAnswer) {
    const struct {
        const char* answer;
        const char* name;
    } cases[] = {
        {"wordhost", R"(\\wordhost)"},
        {"  wordhost\t ", R"(\\wordhost)"},
        {"\x01wordhost\r\n", R"(\\wordhost)"},
        {R"(\\wordhost)", R"(\\wordhost)"},
        {R"(\wordhost)", R"(\\\wordhost)"},
        {R"(word\\host)", R"(word\\host)"},
        {R"(word\host)", R"(\\word\host)"},
        {"word host", R"(\\word host)"},
        {"", ""},
        {"   ", ""},
        {"\t\r\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serverNameFromAnswer(c.answer), c.name) << '"' << c.answer << '"';
}

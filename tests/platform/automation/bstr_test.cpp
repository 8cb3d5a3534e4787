/*
 * Checks that BStr keeps its text and its terminating zero unit through copy and move
 * construction, copy and move assignment, self-assignment and construction from a pointer and
 * count. Every pairing of six texts is tried, with lengths on both sides of kLocalUnits.
 */
#include "automation/bstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Text on both sides of the inline room, through every way a string is copied, moved and
// replaced: each keeps its own text and its end mark.
TEST(BStr, KeepsItsTextInlineAndOnTheHeap) {
    // Lengths straddle kLocalUnits, and one text holds an embedded zero unit, so length cannot be
    // found by scanning for the first zero.
    const std::vector<std::u16string> texts = {
        u"",
        u"WORD",
        std::u16string(BStr::kLocalUnits, u'L'),
        std::u16string(BStr::kLocalUnits + 1, u'H'),
        std::u16string(u"a\0b", 3),
        std::u16string(5000, u'Q'),
    };
    for (const std::u16string& t : texts) {
        // Each text is assigned over each other text, so short over long and long over short are
        // both covered.
        for (const std::u16string& other : texts) {
            const std::string name =
                std::to_string(t.size()) + " over " + std::to_string(other.size());
            BStr original(t);
            BStr copy(original);
            BStr assigned(other);
            assigned = original;
            BStr moved(std::move(copy));
            BStr moveAssigned(other);
            moveAssigned = std::move(moved);
            for (const BStr* s : {&original, &assigned, &moveAssigned}) {
                EXPECT_EQ(s->str(), t) << name;
                // The unit at index size() must be zero for every length, so c_str() can always be
                // read as a terminated string.
                EXPECT_EQ(s->c_str()[t.size()], u'\0') << name;
            }
            // copy was moved into moved, and moved into moveAssigned; both sources must be left
            // empty and still terminated.
            EXPECT_TRUE(copy.empty() && moved.empty()) << name << ": a moved-from string is empty";
            EXPECT_EQ(copy.c_str()[0], u'\0') << name;
            EXPECT_EQ(BStr::fromUnits(t.data(), t.size()), original) << name;
        }
        // Self-assignment goes through a reference, so the string's source and target are the same
        // object.
        BStr self(t);
        const BStr& alias = self;
        self = alias;
        EXPECT_EQ(self.str(), t) << "assigned to itself";
    }
}

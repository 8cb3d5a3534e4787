/*
 * Tests a status bar of fixed-width panels laid out left to right, with each panel shown as a
 * label. The fixture builds four panels before each test and finds a panel's label by matching the
 * label's geometry against panelRect. The tests check the panel rectangles at several bar widths,
 * each panel's alignment and bevel, and the text stored and shown per index, including
 * out-of-range indexes.
 */
#include "automation/exceptions.h"
#include "testsupport/vclapp.h"
#include "vcl/statusbar.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace vcl;

namespace {

class StatusBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar.addPanel(80, taCenter, pbNone);
        bar.addPanel(80, taCenter);
        bar.addPanel(275);
        bar.addPanel(50, taCenter);
        bar.show();
    }

    // Looks for the child label whose geometry equals the panel's rectangle, so it finds the label
    // only after layout; it returns nullptr when no label matches.
    QLabel* label(int index) {
        for (QLabel* l : bar.findChildren<QLabel*>())
            if (l->geometry() == bar.panelRect(index))
                return l;
        return nullptr;
    }

    // Members are built in the order they are declared, so the test application exists before the
    // StatusBar below is constructed.
    Application& app = testsupport::testApplication(); // before any widget
    StatusBar bar;
};

TEST_F(StatusBarTest, PanelsStandSideBySideAndTheLastReachesTheRightEnd) {
    const struct {
        int barWidth;
        int lastWidth;
    } cases[] = {{600, 165}, {800, 365}, {485, 50}, {300, 50}};
    for (const auto& c : cases) {
        bar.resize(c.barWidth, 19);
        EXPECT_EQ(bar.panelRect(0), QRect(0, 0, 80, 19));
        EXPECT_EQ(bar.panelRect(1), QRect(80, 0, 80, 19));
        EXPECT_EQ(bar.panelRect(2), QRect(160, 0, 275, 19));
        EXPECT_EQ(bar.panelRect(3), QRect(435, 0, c.lastWidth, 19)) << c.barWidth;
        EXPECT_EQ(bar.panelWidth(3), 50);
    }
    EXPECT_EQ(bar.height(), 19);
}

TEST_F(StatusBarTest, AlignmentAndBevelOfEachPanel) {
    bar.resize(600, 19);
    // A second bar covers the right-justified, raised combination that the fixture's bar lacks.
    StatusBar other;
    other.addPanel(10, taRightJustify, pbRaised);
    other.resize(100, 19);
    struct {
        QLabel* label;
        Qt::Alignment alignment;
        int frame;
    } cases[] = {
        {label(0), Qt::AlignCenter, QFrame::NoFrame},
        {label(1), Qt::AlignCenter, QFrame::Panel | QFrame::Sunken},
        {label(2), Qt::AlignLeft | Qt::AlignVCenter, QFrame::Panel | QFrame::Sunken},
        {other.findChild<QLabel*>(), Qt::AlignRight | Qt::AlignVCenter,
         QFrame::Panel | QFrame::Raised},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.label, nullptr);
        EXPECT_EQ(c.label->alignment(), c.alignment);
        EXPECT_EQ(c.label->frameStyle(), c.frame);
    }
}

TEST_F(StatusBarTest, PanelTextsByIndex) {
    bar.setPanelText(1, "EDIT");
    bar.setPanelText(2, "Found: 12 \xE9");
    EXPECT_EQ(bar.panelText(0), "");
    EXPECT_EQ(bar.panelText(1), "EDIT");
    EXPECT_EQ(bar.panelText(2), "Found: 12 \xE9");
    // Texts are shown as they stand, never as markup.
    bar.setPanelText(3, "<b>x</b>");
    // A missing label yields AutoText, so the check fails instead of dereferencing null.
    EXPECT_EQ(label(3) ? label(3)->textFormat() : Qt::AutoText, Qt::PlainText);
    try {
        // Index 4 is one past the four panels; the exception message names the bad index.
        bar.setPanelText(4, "x");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "List index out of bounds (4)");
    }
    EXPECT_THROW(bar.panelText(-1), Exception);
}

} // namespace

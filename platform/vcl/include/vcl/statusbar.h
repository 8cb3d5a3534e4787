#pragma once
// A status bar with fixed panels, as the class library's: each panel has a width, an alignment and
// a bevel; the panels stand side by side from the left, and the last one reaches to the bar's
// right end.

#include "ansi/ansi.h"

#include <QStatusBar>
#include <vector>

class QLabel;

namespace vcl {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TStatusPanelBevel { pbNone, pbLowered, pbRaised };

class StatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);

    // Adds a panel at the right and returns its index.
    int addPanel(int width, TAlignment alignment = taLeftJustify,
                 TStatusPanelBevel bevel = pbLowered);
    int panelCount() const { return static_cast<int>(panels_.size()); }

    // An index that names no panel raises Exception, as the class library's list does.
    void setPanelText(int index, const AnsiString& text);
    AnsiString panelText(int index) const;
    int panelWidth(int index) const;

    // The panel's place in the bar's client coordinates.
    QRect panelRect(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Panel {
        int width;
        QLabel* label;
    };

    const Panel& panel(int index) const;
    void layoutPanels();

    std::vector<Panel> panels_;
};

} // namespace vcl

/*
 * Keeps the main tab strip in step with the device state and shows the page of the selected tab.
 * Tabs are found by the key in their tab data, because positions shift as tabs come and go; panel
 * numbers run from 1 to 7 and index the tab and page tables at number minus one. UpdateMainTabs
 * changes the strip with signals blocked and, after a removal, selects again, so that
 * tbsMainPanels_Click sends the page's queries, sets the status bar and switches the page.
 */
#include "mainwindow/frmFieldbench.h"

#include "link/LinkRecords.h"
#include "mainwindow/frmFieldbenchPictures.h"
#include "mainwindow/frmFieldbenchRules.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QTabBar>

namespace {

int tabIndex(const QTabBar *bar, const QString &key) {
    for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).toString() == key)
            return i;
    return -1;
}

} // namespace

QStringList frmFieldbench::TabKeys() const {
    QStringList keys;
    for (int i = 0; i < tbsMainPanels->count(); ++i)
        keys << tbsMainPanels->tabData(i).toString();
    return keys;
}

QString frmFieldbench::SelectedTabKey() const {
    const int i = tbsMainPanels->currentIndex();
    // A strip without tabs has the current index -1, which gives an empty key.
    return i >= 0 ? tbsMainPanels->tabData(i).toString() : QString();
}

void frmFieldbench::SelectTab(const QString &key) {
    const int i = tabIndex(tbsMainPanels, key);
    // A key that has no tab at the moment leaves the selection and the page alone.
    if (i < 0)
        return;
    // Selecting a tab runs the Click handler, also when it is the selected one already.
    if (i == tbsMainPanels->currentIndex())
        tbsMainPanels_Click();
    else
        tbsMainPanels->setCurrentIndex(i);
}

int frmFieldbench::VisiblePanel() const {
    for (size_t n = 0; n < m_pages.size(); ++n)
        if (m_pages[n]->isVisibleTo(PanelMainWindow))
            return int(n) + 1;
    return 0;
}

QWidget *frmFieldbench::Page(int panel) const {
    // Panel 0, the "none" answer of VisiblePanel, gives null like any other number out of range.
    return panel >= 1 && panel <= int(m_pages.size()) ? m_pages[size_t(panel - 1)] : nullptr;
}

void frmFieldbench::UpdateMainTabs() {
    // Noted before the strip changes, because removing the selected tab makes the strip choose
    // another.
    const int noted = PanelNumber(SelectedTabKey());
    const bool thirdOctave = Shown().ThirdOctaveMode;
    const std::array<bool, 7> wanted = WantedTabs(m_records.DeviceState, thirdOctave);
    bool removed = false;
    int insertAt = 0;
    {
        // Adding and removing must not run the Click handler; the re-selection below does.
        const QSignalBlocker block(tbsMainPanels);
        for (int n = 1; n <= 7; ++n) {
            const MainTab &tab = MainTabs()[size_t(n - 1)];
            const QString key = QString::fromLatin1(tab.Key);
            const int existing = tabIndex(tbsMainPanels, key);
            if (wanted[size_t(n - 1)]) {
                // Counts the wanted tabs up to this one; unwanted ones before it are already gone.
                // If 1 and 2 are present and 5 is the next wanted, insertAt becomes 3 and tab 5
                // goes in at position 2.
                ++insertAt;
                if (existing < 0) {
                    const int i = tbsMainPanels->insertTab(insertAt - 1, QIcon(FieldbenchPictures::TabImage(tab.Image)),
                                                           QString::fromLatin1(tab.Caption));
                    tbsMainPanels->setTabData(i, key);
                }
            } else if (existing >= 0) {
                // Must be read before removeTab, which changes the current index.
                const bool wasSelected = existing == tbsMainPanels->currentIndex();
                tbsMainPanels->removeTab(existing);
                removed = true;
                if (wasSelected && (n == 3 || n == 4)) {
                    // The spectrum tab swaps for its twin at the same place.
                    const int twin = n == 3 ? 4 : 3;
                    if (wanted[size_t(twin - 1)]) {
                        const MainTab &other = MainTabs()[size_t(twin - 1)];
                        const QString otherKey = QString::fromLatin1(other.Key);
                        int j = tabIndex(tbsMainPanels, otherKey);
                        // When 3 gives way to 4, the twin may be missing and is inserted here; the
                        // loop then finds it at n = 4 and adds no second one. When 4 gives way to
                        // 3, the earlier pass has already put 3 in place.
                        if (j < 0) {
                            j = tbsMainPanels->insertTab(existing, QIcon(FieldbenchPictures::TabImage(other.Image)),
                                                         QString::fromLatin1(other.Caption));
                            tbsMainPanels->setTabData(j, otherKey);
                        }
                        tbsMainPanels->setCurrentIndex(j);
                    }
                }
            }
        }
    }
    // If tabs were only added, the Click handler is not run, so its device queries are not sent
    // again.
    if (!removed)
        return;
    // The clamp only keeps the table index in range when nothing was selected: 0 becomes 1 here,
    // and the next line then uses an empty key instead.
    const MainTab &notedTab = MainTabs()[size_t(std::clamp(noted, 1, 7) - 1)];
    QString key = noted ? QString::fromLatin1(notedTab.Key) : QString();
    // A removed spectrum tab hands over to its twin.
    if (noted == 3 && tabIndex(tbsMainPanels, key) < 0)
        key = QString::fromLatin1(MainTabs()[3].Key);
    else if (noted == 4 && tabIndex(tbsMainPanels, key) < 0)
        key = QString::fromLatin1(MainTabs()[2].Key);
    if (tabIndex(tbsMainPanels, key) >= 0) {
        // Needed even if this tab is current already: the signals were blocked above, so the page
        // has not followed yet. SelectTab calls the handler itself in that case.
        SelectTab(key);
        return;
    }
    // The tab strip chose another tab by itself; the panel shown must match it.
    tbsMainPanels_Click();
}

// Brings status bar and pages in line with the selected tab. A number outside 1 to 7 sends nothing
// and leaves the status bar as it is, but the loop at the end then hides all seven pages.
void frmFieldbench::tbsMainPanels_Click() {
    const int n = PanelNumber(SelectedTabKey());
    QLabel *dynamicInfo = StatusPanel(StatusBarPanel::DynamicInfo);
    QLabel *overflow = StatusPanel(StatusBarPanel::OverflowState);
    QLabel *underrange = StatusPanel(StatusBarPanel::UnderrangeState);
    const auto showLevelMarks = [&](bool on) {
        overflow->setVisible(on);
        underrange->setVisible(on);
    };
    switch (n) {
    case 1:
        for (const char *c : {"gdc", "gmv", "gsc", "gmc"})
            sendCommand(QString::fromLatin1(c));
        if (m_records.DeviceState.DeviceType == 2144)
            sendCommand(QStringLiteral("gpc"));
        showLevelMarks(false);
        DisplayMemoryUsage();
        break;
    case 2:
        dynamicInfo->clear();
        showLevelMarks(true);
        break;
    case 3:
    case 4:
    case 6:
        dynamicInfo->clear();
        showLevelMarks(false);
        break;
    case 5:
        sendCommand(QStringLiteral("gfi"));
        DisplayFreeMemory();
        showLevelMarks(false);
        break;
    case 7:
        dynamicInfo->clear();
        showLevelMarks(false);
        sendCommand(QStringLiteral("gsi"));
        break;
    default:
        break;
    }
    for (int panel = 1; panel <= 7; ++panel) {
        QWidget *page = Page(panel);
        if (panel == n) {
            page->setEnabled(true);
            page->show();
            page->raise();
        } else {
            page->setEnabled(false);
            page->hide();
        }
    }
}

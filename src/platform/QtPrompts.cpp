/*
 * Shows a QMessageBox for a classic button code and translates the clicked button back into the
 * matching answer code. The code is read as three bit fields: button set, icon and default button.
 * For example, 292 (4 + 32 + 256) gives Yes and No, the question icon and No as the default.
 */
#include "platform/QtPrompts.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <utility>
#include <vector>

int QtPrompts::MsgBox(const QString &prompt, int buttons, const QString &title) {
    using B = QMessageBox::StandardButton;
    // The order counts: the default button is picked by position, and the first entry is the
    // answer of last resort.
    std::vector<std::pair<B, int>> set;
    switch (buttons & 0x0F) {
    case vbOKCancel:
        set = {{B::Ok, vbOK}, {B::Cancel, vbCancel}};
        break;
    case vbAbortRetryIgnore:
        set = {{B::Abort, vbAbort}, {B::Retry, vbRetry}, {B::Ignore, vbIgnore}};
        break;
    case vbYesNoCancel:
        set = {{B::Yes, vbYes}, {B::No, vbNo}, {B::Cancel, vbCancel}};
        break;
    case vbYesNo:
        set = {{B::Yes, vbYes}, {B::No, vbNo}};
        break;
    case vbRetryCancel:
        set = {{B::Retry, vbRetry}, {B::Cancel, vbCancel}};
        break;
    default:
        set = {{B::Ok, vbOK}};
        break;
    }

    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? QCoreApplication::applicationName() : title);
    box.setText(prompt);
    switch (buttons & 0x70) {
    case vbCritical:
        box.setIcon(QMessageBox::Critical);
        break;
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case vbInformation:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QMessageBox::StandardButtons all;
    for (const auto &[b, answer] : set)
        all |= b;
    box.setStandardButtons(all);
    // vbDefaultButton2 (256) and vbDefaultButton3 (512) pick the default among the buttons in order.
    const size_t defaultIndex = size_t((buttons >> 8) & 0x3);
    // An index past the set, such as 2 with only Yes and No, leaves the choice of default to Qt.
    if (defaultIndex < set.size())
        box.setDefaultButton(set[defaultIndex].first);

    const auto clicked = B(box.exec());
    for (const auto &[b, answer] : set)
        if (b == clicked)
            return answer;
    // Closed without a button: the cancel answer where there is one, else the first button's.
    for (const auto &[b, answer] : set)
        if (answer == vbCancel)
            return answer;
    return set.front().second;
}

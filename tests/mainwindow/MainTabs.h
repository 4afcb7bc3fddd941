#pragma once

#include "mainwindow/frmFieldbench.h"

#include <QTabBar>
#include <QTest>

// The main tab of the key clicked as the user does; true when the window then shows it.
inline bool clickTab(frmFieldbench &w, const char *key) {
    auto *tabs = w.findChild<QTabBar *>(QStringLiteral("tbsMainPanels"));
    for (int i = 0; tabs && i < tabs->count(); ++i)
        if (tabs->tabData(i).toString() == QLatin1String(key)) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            return w.SelectedTabKey() == QLatin1String(key);
        }
    return false;
}

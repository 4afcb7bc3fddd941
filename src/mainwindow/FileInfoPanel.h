#pragma once

#include <QFrame>
#include <QList>
#include <array>

class QLabel;
class QScrollArea;
struct FileInfoTexts;

// The Data tab's "File info" panel: name, start, size and duration of the chosen stored measurement, one
// row per result value (k = 1 to 30, with 32 overrange and 33 underrange), CRC check, synchronisation and
// recording break. It writes a label only when its text changes. The rows under the file name scroll when the
// panel is too low for all of them.
class FileInfoPanel : public QFrame {
    Q_OBJECT
public:
    explicit FileInfoPanel(QWidget *parent = nullptr);

    void Show(const FileInfoTexts &texts);
    void SetFileTime(const QString &text);

    // The variant's rows in their order from top to bottom; the CRC row only when the device is a 2144.
    void LayoutRows(const QList<int> &rows, bool crcRow);

    QLabel *AnzFileName = nullptr;
    QLabel *AnzFileTime = nullptr;
    QLabel *AnzFileSize = nullptr;
    QLabel *AnzFileDuration = nullptr;
    QLabel *txtCRCCheck = nullptr;
    QLabel *txtSynchronisationMode = nullptr;
    QLabel *txtBreakTime = nullptr;
    QLabel *lblCRCCheck = nullptr;
    QLabel *lblSynchronisationMode = nullptr;
    QLabel *lblFileInfoBreakTime = nullptr;
    std::array<QLabel *, 34> lblFileInfo{}; // 1..30, 32, 33
    std::array<QLabel *, 34> FIValue{};

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRow(QLabel *label, QLabel *value, int topTwips);
    void fitRows();

    QScrollArea *m_scroll = nullptr;
    QWidget *m_rows = nullptr;
};

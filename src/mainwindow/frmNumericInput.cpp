/*
 * Puts a window around the NumericInput logic, which holds the text, the scroll position and the
 * state of being closed. Typing, scrolling, Enter, the buttons and Escape are handed on to
 * m_input; it answers through OnChanged, and showState() then copies its state into the controls.
 * Since the controls emit the same signals when the program writes to them, m_showing keeps that
 * copy from returning as user input. Show() creates a dialog, passes the request on, places the
 * window and shows it.
 */
#include "mainwindow/frmNumericInput.h"

#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "session/SessionPorts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

frmInput::frmInput(AppContext &ctx, QWidget *parent) : QDialog(parent), m_input(ctx) {
    setAttribute(Qt::WA_DeleteOnClose);
    Text_Eingabe = new QLineEdit(this);
    QFont big = Text_Eingabe->font();
    big.setPointSizeF(big.pointSizeF() * 2.0);
    Text_Eingabe->setFont(big);
    Text_Eingabe->setFrame(false);
    HBildlauf1 = new QScrollBar(Qt::Horizontal, this);
    HBildlauf1->setPageStep(10);
    HBildlauf1->setSingleStep(1);
    Button_Bestaetigung = new QPushButton(this);
    Button_Abbruch = new QPushButton(this);
    // Enter is handled per control below, not by a default button.
    Button_Bestaetigung->setAutoDefault(false);
    Button_Abbruch->setAutoDefault(false);

    auto *left = new QVBoxLayout;
    left->addWidget(Text_Eingabe);
    left->addWidget(HBildlauf1);
    auto *right = new QVBoxLayout;
    right->addWidget(Button_Bestaetigung);
    right->addWidget(Button_Abbruch);
    right->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(right);

    Text_Eingabe->installEventFilter(this);
    HBildlauf1->installEventFilter(this);

    connect(Text_Eingabe, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_showing)
            m_input.TextEdited(text);
    });
    connect(HBildlauf1, &QScrollBar::valueChanged, this, [this](int position) {
        if (!m_showing)
            m_input.ScrollMoved(position);
    });
    connect(Button_Bestaetigung, &QPushButton::clicked, this, [this] { m_input.Ok(); });
    connect(Button_Abbruch, &QPushButton::clicked, this, [this] { m_input.Cancel(); });

    // The callbacks are set before Load(), so a change it reports already reaches the window; the
    // showState() after it fills the controls in either case.
    m_input.OnBeep = [] { QApplication::beep(); };
    m_input.OnChanged = [this] { showState(); };
    m_input.Load();
    showState();
}

frmInput::~frmInput() {
    // The controls lose the focus while they are destroyed; the dialog is gone by then.
    Text_Eingabe->removeEventFilter(this);
    HBildlauf1->removeEventFilter(this);
}

frmInput *frmInput::Show(AppContext &ctx, const NumericInputRequest &request, const QPoint &centre) {
    // Limited before the conversion, because a double outside the range of qint32 has no defined
    // result: 3e9 becomes 2147483647.
    const auto whole = [](double v) { return qint32(std::clamp(RoundHalfEven(v), -2147483648.0, 2147483647.0)); };
    auto *dialog = new frmInput(ctx);
    dialog->m_input.SetValueMaximum(whole(request.Maximum));
    dialog->m_input.SetValueMinimum(whole(request.Minimum));
    // The format before the value, so that the scroll step follows it.
    dialog->m_input.SetValueFormat(request.Format);
    // 1e30 lies well inside the range of a float, so the conversion cannot overflow.
    dialog->m_input.SetValue(float(std::clamp(request.Value, -1e30, 1e30)));
    dialog->m_input.SetValueDescription(request.Description);
    dialog->SetPosition(centre);
    dialog->show();
    return dialog;
}

void frmInput::SetPosition(const QPoint &centre) {
    // Before it is shown the dialog has no size of its own yet: its layout gives it.
    if (!testAttribute(Qt::WA_Resized))
        adjustSize();
    // A 300 by 100 dialog centred on (500, 400) gets its corner at (350, 350).
    move(centre - QPoint(width() / 2, height() / 2));
}

void frmInput::showState() {
    m_showing = true;
    setWindowTitle(m_input.Caption());
    Button_Bestaetigung->setText(m_input.OkText());
    Button_Abbruch->setText(m_input.CancelText());
    Button_Bestaetigung->setEnabled(m_input.OkEnabled());
    // Written only when it differs: setText() on each key would move the cursor, and selectAll()
    // would let the next key replace what was typed.
    if (Text_Eingabe->text() != m_input.Text()) {
        Text_Eingabe->setText(m_input.Text());
        Text_Eingabe->selectAll();
    }
    // The range goes first because a scroll bar cuts its value to the range: 80 set while the
    // range still ends at 50 would stay at 50.
    HBildlauf1->setRange(m_input.ScrollMinimum(), m_input.ScrollMaximum());
    HBildlauf1->setValue(m_input.ScrollPosition());
    m_showing = false;
    // The close waits for the event loop, as this may run inside a call of m_input, which is a
    // member of the dialog to be deleted.
    if (m_input.Closed() && isVisible())
        QTimer::singleShot(0, this, &QWidget::close);
    else if (m_input.Closed())
        deleteLater();
}

bool frmInput::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == Text_Eingabe)
                m_input.EnterInText();
            else
                m_input.EnterOnScrollBar();
            // The key is used up here and does not travel on to QDialog.
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == Text_Eingabe && !m_input.Closed()) {
        // Closing takes the focus from the box too, so Closed() is tested first to keep that from
        // counting as leaving the text.
        m_input.TextLeft();
    }
    return QDialog::eventFilter(watched, event);
}

// Also runs for the close() that showState() schedules after OK or Cancel, so ClosedByFrame() is
// called in those cases as well.
void frmInput::closeEvent(QCloseEvent *event) {
    // Not QDialog's own handling, which would route through reject() and keep the window open.
    m_input.ClosedByFrame();
    event->accept();
}

void frmInput::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    ActivateWindow(this);
    Text_Eingabe->setFocus();
}

// Does not hide the window itself; showState() closes it once m_input reports a change and is
// closed.
void frmInput::reject() {
    // Escape anywhere in the dialog.
    m_input.Cancel();
}

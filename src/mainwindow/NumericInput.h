#pragma once

#include <QString>
#include <functional>

struct AppContext;

// The numeric input dialog without its window: one number between two limits, shown in a text box and
// on a scroll bar that move together. The confirmed number goes to ctx.InputValue, the outcome to
// ctx.InputResult (1 OK, -1 Cancel; 0 while the question is open).
class NumericInput {
public:
    explicit NumericInput(AppContext &ctx);

    // The dialog's load: format "0", limits 0 to 100, value 0, empty description, the texts of
    // language 1, InputResult 0.
    void Load();

    // Properties, in the order callers set them.
    void SetValueFormat(const QString &format); // does not refresh the display
    void SetValueMaximum(qint32 maximum);
    void SetValueMinimum(qint32 minimum);
    void SetValue(float value);
    void SetValueDescription(const QString &description);
    void SetLanguage(int language);

    float Value() const { return m_value; }
    qint32 ValueMaximum() const { return m_maximum; }
    qint32 ValueMinimum() const { return m_minimum; }
    const QString &ValueFormat() const { return m_format; }
    double ScrollStep() const { return m_step; }

    QString Caption() const { return m_captionPrefix + m_description; }
    QString OkText() const { return m_okText; }
    QString CancelText() const { return m_cancelText; }

    // The text box and the scroll bar as the window shows them.
    const QString &Text() const { return m_text; }
    int ScrollMinimum() const { return m_scrollMinimum; }
    int ScrollMaximum() const { return m_scrollMaximum; }
    int ScrollPosition() const { return m_scrollPosition; }
    bool OkEnabled() const { return m_okEnabled; }
    bool Closed() const { return m_closed; }

    // Events of the window.
    void TextEdited(const QString &text); // the user changed the text
    void TextLeft();                      // the text box lost the focus
    void ScrollMoved(int position);       // while dragging and when it settles
    void EnterInText();
    void EnterOnScrollBar();
    void Ok();
    void Cancel();
    // The window closed by its frame: a question still open counts as Cancel, so no caller waits on.
    void ClosedByFrame();

    // The reading the dialog applies to a text: first comma to a point, leading number, brought into the
    // limits and written in the value's format (a beep when it had to be raised or lowered).
    QString CheckText(const QString &text);

    // Called when a text had to be brought into the limits.
    std::function<void()> OnBeep;
    // Called whenever the window has to show new texts (text, scroll bar, OK state, caption) or close.
    std::function<void()> OnChanged;

private:
    void refresh();
    void setText(const QString &text);
    QString formatValue(double value) const;
    static QString shown(const QString &formatted);
    int scrollUnits(double value) const;
    double checkedNumber(const QString &text);
    void changed();

    AppContext &m_ctx;
    float m_value = 0.0f;
    qint32 m_maximum = 100;
    qint32 m_minimum = 0;
    QString m_format = QStringLiteral("0");
    QString m_description;
    int m_language = 0;
    QString m_captionPrefix;
    QString m_okText;
    QString m_cancelText;
    double m_step = 1.0;

    QString m_text;
    int m_scrollMinimum = 0;
    int m_scrollMaximum = 0;
    int m_scrollPosition = 0;
    bool m_okEnabled = false;
    bool m_closed = false;
};

#pragma once

#include <QString>
#include <optional>

// One serial-number box of the service panel (device, preamplifier, microphone) without its window: only a
// user's edit is sent, and only a text that reads as a serial number.
class SerialNumberBox {
public:
    // prefix: "ssn ", "san " or "smn ".
    explicit SerialNumberBox(QString prefix) : m_prefix(std::move(prefix)) {}

    // Any change of the text.
    void TextChanged() { m_tag = true; }
    // Code filled the box (with what the device reported).
    void Filled() { m_tag = false; }
    bool Edited() const { return m_tag; }

    struct Outcome {
        std::optional<QString> command; // ended by CR
        std::optional<QString> text;    // what the box shows instead of the typed text
    };
    // The box lost the focus. An edited text with a leading digit is read as its leading number, halves to
    // even, and sent when it is at most 99999999; any other edited text sends nothing, and the box shows
    // lastReceived again so that the stored number is not overwritten with 0.
    Outcome FocusLost(const QString &text, const QString &lastReceived);

    static constexpr double Highest = 99999999.0;

private:
    QString m_prefix;
    bool m_tag = false; // "1" after a change, "0" after sending or filling
};

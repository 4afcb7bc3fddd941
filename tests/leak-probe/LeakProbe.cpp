// A Qt program of the sanitizer build, built and linked as the programs are (the compiled-in leak suppressions
// included), that leaks 4 KiB where its argument says: "main", "timer" (a timer's slot), "clicked" (a button's
// clicked handler) or "none". Its exit shows whether the leak check reports a leak of our own code wherever the
// event loop runs it.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

namespace {

void *volatile lastBlock = nullptr;

// The block's only pointer is dropped here, so nothing on the stack or in a global reaches it at the exit.
__attribute__((noinline)) void leakFourKiB() {
    lastBlock = new char[4096];
    lastBlock = nullptr;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QByteArray where = argc > 1 ? QByteArray(argv[1]) : QByteArray("none");
    if (where == "main")
        leakFourKiB();
    QPushButton button(QStringLiteral("Leak"));
    QObject::connect(&button, &QPushButton::clicked, &app, [&] {
        if (where == "clicked")
            leakFourKiB();
        QApplication::quit();
    });
    button.show();
    QTimer::singleShot(0, &app, [&] {
        if (where == "timer")
            leakFourKiB();
        button.click();
    });
    return app.exec();
}

#pragma once

#include "updater/ArchiveLoader.h"
#include "updater/Bootloader.h"
#include "updater/FirmwareUpload.h"
#include "updater/JobSequencer.h"

#include <QMap>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class ProgressBar;
struct FlashdockContext;
class Prompts;
class UpdaterSteps;

// Flashdock's only visible window: the loaded firmware, the attached device, three state pictures, the
// progress bar and the buttons. Everything after start-up runs as a job of its sequencer.
class frmProgramKerno : public QWidget,
                        public SequencerWindow,
                        public LoaderView,
                        public BootloaderView,
                        public UploadView {
    Q_OBJECT
public:
    static constexpr int Twips = 15; // twips per pixel
    static constexpr int WindowWidth = 4305;
    static constexpr int NormalHeight = 3660;
    static constexpr int DevelopmentHeight = 4245;
    // The sizes above are the outer window's; title bar and borders of a fixed single border take this
    // much of them, so that "Upload Images" lies below the normal height as laid out.
    static constexpr int FrameWidth = 90;
    static constexpr int FrameHeight = 450;

    frmProgramKerno(FlashdockContext &ctx, Prompts &prompts, UpdaterSteps &steps, QWidget *parent = nullptr);

    // The window's load: size and place, texts, the start log line and the first job.
    void Load();
    // The program's start: the window loads and shows, and says what it found at the settings file before
    // the first job runs, whose file dialog would open over that message and hide it.
    void Start();

    // Copies the picture with the key ("STATE_EMPTY", "STATE_OK", "STATE_ERROR", "FILLSTATE_0" ... "_100")
    // into one of the state pictures.
    void SetStatePicture(QLabel *picture, const QString &key);
    QString StatePictureKey(const QLabel *picture) const;

    JobSequencer &Sequencer() { return m_seq; }

    // SequencerWindow
    void DisableUploadButtons() override;
    void UnloadOtherForms() override;
    void UnloadWindow() override;
    void CloseOtherWindows() override;

    // A logout or a kill: Exit's path, an open message box closed first (JobSequencer::EndSession).
    void EndSession() { m_seq.EndSession(); }

    // LoaderView
    void ShowFirmwareVersion(const QString &text) override;
    void ShowReleaseDate(const QString &text) override;
    void ShowDeviceInfo(const QString &text) override;
    void EnableUploadFirmware() override;
    void EnableUploadImages() override;
    void SetBusyPointer(bool busy) override;
    void ProcessEvents() override;
    QWidget *DialogWindow() override { return this; }

    // BootloaderView
    void ShowBootloaderState(const QString &key) override { SetStatePicture(imgBootloaderState, key); }

    // UploadView
    void ShowUploadState(const QString &key) override { SetStatePicture(imgFirmwareUploadState, key); }
    void ShowCRCState(const QString &key) override { SetStatePicture(imgCRCCheckState, key); }
    void ShowProgress(bool visible) override;
    void SetProgress(int value) override;

    // Closes the hidden port form when the other forms unload; set by the serial link.
    std::function<void()> UnloadPortForm;

    QLabel *lblFirmwareVersion;
    QLabel *lblReleaseDate;
    QLabel *lblDeviceInfo;
    QLabel *lblBootloaderVersion;
    QLabel *imgBootloaderState;
    QLabel *imgFirmwareUploadState;
    QLabel *imgCRCCheckState;
    ProgressBar *progressBar;
    QPushButton *cmdUploadFirmware;
    QPushButton *cmdExit;
    QPushButton *cmdUploadImages;

signals:
    void Unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *label(const QString &name, const QString &text, int left, int top, int width, int height);
    QLabel *picture(const QString &name, int left, int top);
    void place(QWidget *w, int left, int top, int width, int height);
    void buildStatePictures();

    FlashdockContext &m_ctx;
    JobSequencer m_seq;
    QMap<QString, QPixmap> m_statePictures;
    bool m_ownUnload = false;
};

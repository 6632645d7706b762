#pragma once
// The playback station's window.
#include "platform/ui/Form.h"
#include "platform/ui/ImageList.h"
#include "player/PlaybackClock.h"

#include "ui_U_Tocar.h"

#include <QDate>
#include <QStringList>

#include <cstdint>

// Adds a language of the pack to the window's language list; the window is
// the context.
std::int32_t AddLanguageToList(std::int32_t LCID, void* Context);

// The recording folder as seen from a program started from a network
// share (a program path holding "\\"): a folder given with a drive letter
// becomes the share named after that letter on the program's server.
QString NetworkFolder(const QString& folder, const QString& programPath);

// Names of the entries that match the pattern (a folder, "/" and a mask),
// sorted as the search reads them.
void ListRecordings(const QString& pattern, QStringList& list);

// A date as the recording names write it: day, month, two-digit year.
QString DayText(const QDate& date);

class TfrmTocar : public platform::TForm, public Ui::TfrmTocar {
    Q_OBJECT
public:
    explicit TfrmTocar(QWidget* parent = nullptr);
    ~TfrmTocar() override;

    static QString SettingsPath();
    static QString LanguagePackPath();

    void LoadPlayerSettings();
    // Looks in the recording folder for the file that covers FWantedTime
    // (time mode) or that follows the one that ended (next-file mode).
    void FindRecording(const QString& mask, bool byTime);
    // Closes what plays and opens path from its start, shown on the display.
    void OpenRecording(const QString& path);

public slots:
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormKeyDown(int key);
    void BMinimizarClick();
    void BSairClick();
    void LedHoraChange();
    void LedMinutoChange();
    void EditDiretorioPropertiesButtonClick(QObject* Sender, int AButtonIndex);
    void ApplyVideoSize();
    void imeVideoTelaClick();
    void imeVideo100Click();
    void BPlayClick();
    void BStopClick();
    void BPausePequenoClick();
    void TimerVideoTimer();
    void PlayerVideoProgress();
    void TBProgressChange();
    void TBProgressTrack();
    void TBProgressTrackEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The seek bar's mouse handling that runs before its own.
    void ProgressWndProc(QEvent* event);
    // Steps of an opening after the display let go of the old file.
    void OpenInPlayer(const QString& path);
    QString RecordingPath() const;
    // A size menu item shows the image of its index.
    void ShowItemImage(platform::TMenuItem* item);

public:
    int FTamanhoVideo = 0;
    int FIdioma = 0;
    // The counter's base: the playing file's start stamp.
    PlaybackClock FClock;
    // Times of day in ms.
    int FFileStart = 0;
    int FFileEnd = 0;
    int FWantedTime = 0;
    bool FPlaying = false;
    bool FMidnight = false;
    bool FDragging = false;
    // The playing chain began with a file that ran into the next day: it
    // goes on with that day's files.
    bool FNextDay = false;
    QString FFileName;
    // Whether the seek bar's mouse handling is ours (between create and close).
    bool FProgressHooked = false;
    // The size menu's images: fit chosen, fit not chosen, 100% not chosen, 100% chosen.
    platform::TImageList* ListaImagens;
};

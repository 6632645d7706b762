#pragma once
// The playback station's window.
#include "platform/ui/Form.h"
#include "platform/ui/ImageList.h"
#include "player/PlaybackClock.h"

#include "ui_U_Tocar.h"

#include <QDate>
#include <QStringList>

#include <cstdint>

// The recording folder as seen from a program started from a network
// share (a program path holding "\\"): a folder given with a drive letter
// becomes the share named after that letter on the program's server.
QString NetworkFolder(const QString& folder, const QString& programPath);

// Names of the entries that match the pattern (a folder, "/" and a mask),
// in recording order.
void ListRecordings(const QString& pattern, QStringList& list);

// Recording order of the names of one day mask: by start, then by end, then
// by the number a name got when its own was taken ("-N" before ".avi"; the
// name without one first, "-2" before "-10").
bool RecordedBefore(const QString& a, const QString& b);

// The days a search looks at, counted from the chosen date: the day its
// files begin on and the day they end on.
struct SearchDays {
    int began = 0, ended = 0;
};

// A date as the recording names write it: day, month, two-digit year.
QString DayText(const QDate& date);

class TfrmTocar : public platform::TForm, public Ui::TfrmTocar {
    Q_OBJECT
public:
    explicit TfrmTocar(QWidget* parent = nullptr);
    ~TfrmTocar() override;

    static QString SettingsPath();
    static QString LanguagePackPath();
    // Adds a language of the pack to the window's language list; the window
    // is the context. A member, so the recording station's window of the
    // same name can be linked beside this one.
    static std::int32_t AddLanguageToList(std::int32_t LCID, void* Context);

    void LoadPlayerSettings();
    // Looks among the recordings of the mask, which begin and end on the
    // days given, for the first in recording order that covers the chosen
    // hour and minute (FWantedTime).
    void FindRecording(const QString& mask, SearchDays days);
    // The recording that follows the playing one in recording order, among
    // the recordings of the day its chain goes on with; empty when none.
    QString NextRecording() const;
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
    // The counter's base for the file just opened, counted from the start
    // of the chosen date.
    qint64 FileBase() const;
    // Counter and bar as they are while nothing plays; the bar does not seek.
    void ShowNothingPlaying();
    void SayNotFound();
    QString RecordingPath() const;
    // A size menu item shows the image of its index.
    void ShowItemImage(platform::TMenuItem* item);

public:
    int FTamanhoVideo = 0;
    int FIdioma = 0;
    // The counter's base: when the playing file's first picture came.
    PlaybackClock FClock;
    // Times of day in ms.
    int FFileStart = 0;
    int FFileEnd = 0;
    int FWantedTime = 0;
    bool FPlaying = false;
    bool FDragging = false;
    QString FFileName;
    // The file playing and its chain, apart from what later searches
    // examine: its name, the days it began and ended on (the recordings of
    // the latter follow it), and the date the play action chose.
    struct Chain {
        QString name;
        QDate began, ended, chosen;
    } FChain;
    // Whether the seek bar's mouse handling is ours (between create and close).
    bool FProgressHooked = false;
    // The size menu's images: fit chosen, fit not chosen, 100% not chosen, 100% chosen.
    platform::TImageList* ListaImagens;
};

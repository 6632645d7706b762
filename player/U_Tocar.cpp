/*
 * Runs the player window, which finds a recording by folder, calendar date and the hour and minute
 * displays, opens it, seeks to the wanted minute and follows playback with a clock counter and a
 * progress bar. Recording names carry a start and an end stamp of ten characters each (six for the
 * day, four for hour and minute), and these drive the search, the sort order and the chaining to
 * the next file once one plays to its last frame. FChain holds the playing file's name and its
 * start, end and chosen days, and FileBase turns them into the clock's base. Settings come from an
 * ini file beside the program, and the language from a pack named after it.
 */
#include "player/U_Tocar.h"
#include "U_Tocar_layout.h"

#include "common/LcUnit.h"
#include "common/Settings.h"
#include "platform/system/FileSearch.h"
#include "platform/system/Files.h"
#include "platform/system/IniFile.h"
#include "platform/system/Clock.h"
#include "platform/system/ProgramPath.h"
#include "platform/system/TimeText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Dialogs.h"

#include <QFile>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QLocale>
#include <QMouseEvent>
#include <QTime>

#include <algorithm>
#include <limits>

using namespace platform;

namespace {
const QString kTitle = QStringLiteral("Cravelo (Player)");
constexpr qint64 kDayMs = PlaybackClock::kDayMs;

// A name's time of day from its hour and minute characters (counted from 0).
int NameTime(const QString& name, int at) {
    // Builds "hh:mm" from four characters, so "1230" at that position becomes "12:30" for
    // StrToTime, which counts in ms like kDayMs.
    return StrToTime(name.mid(at, 2) + QLatin1Char(':') + name.mid(at + 2, 2));
}

// The locale of a language identifier; the system's when it names none.
QLocale LocaleOfLanguage(std::int32_t lcid) {
    const QString name = lc::LocaleName(lcid);
    return name.isEmpty() ? QLocale() : QLocale(name);
}

QString RecordingMask(const QString& startDay, const QString& endDay) {
    // Matches names whose start stamp begins with startDay and whose end stamp, after an "a",
    // begins with endDay.
    return startDay + QStringLiteral("*a") + endDay + QStringLiteral("*") + QStringLiteral(".avi");
}

// Following the playback moves the bar without seeking: its change event
// is let go for as long as this lives.
class DetachedChange {
public:
    explicit DetachedChange(TfrmTocar* frm) : quiet_(frm->TBProgress) {}

private:
    const QSignalBlocker quiet_;
};
} // namespace

std::int32_t TfrmTocar::AddLanguageToList(std::int32_t LCID, void* Context) {
    auto* frm = static_cast<TfrmTocar*>(Context);
    // Each language is stored with its identifier as the item's data, so the chosen item yields
    // the LCID.
    frm->CBIdiomas->Properties()->Items()->AddObject(LanguageName(LCID), LCID);
    return 1;
}

QString NetworkFolder(const QString& folder, const QString& programPath) {
    // Only a program path holding a double backslash (a network path) changes anything, and an
    // empty folder is returned as it is.
    if (folder.isEmpty() || !programPath.contains(QStringLiteral("\\\\"))) return folder;
    const QChar letter = folder.front();
    // For a program at "\\srv\app\p.exe" the rest is "srv\app\p.exe", k is 4, the server part is
    // "\\srv\", and a folder "D:\rec" becomes "\\srv\D\rec".
    const QString rest = programPath.mid(2);
    const qsizetype k = rest.indexOf(QLatin1Char('\\')) + 1;
    const QString server = QStringLiteral("\\\\") + rest.left(k);
    QString shared = folder;
    shared.replace(QString(letter) + QStringLiteral(":\\"), server + letter + QLatin1Char('\\'), Qt::CaseSensitive);
    return shared;
}

void ListRecordings(const QString& pattern, QStringList& list) {
    const qsizetype slash = pattern.lastIndexOf(QLatin1Char('/'));
    // Without a slash, left(0) gives an empty folder and the whole pattern is the mask.
    QStringList names = FindEntries(pattern.left(std::max<qsizetype>(slash, 0)), pattern.mid(slash + 1));
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return n.startsWith(QLatin1Char('.')); }),
                names.end());
    // The names are sorted before they are appended, so list keeps any entries it already held
    // ahead of them.
    std::sort(names.begin(), names.end(), RecordedBefore);
    list += names;
}

namespace {
// The number a name got when its own was taken, from "-N" between the end
// stamp and ".avi": 0 without one, anything else there after every number.
qint64 TakenNumber(const QString& name) {
    constexpr qint64 kOther = std::numeric_limits<qint64>::max();
    // The shortest name is 25 characters: two stamps with one character between them, then ".avi".
    // Whatever lies from index 21 up to ".avi" is the suffix, so "…-2.avi" gives 2.
    if (name.size() < 25) return kOther;
    const QString between = name.mid(21, name.size() - 25);
    if (between.isEmpty()) return 0;
    if (!between.startsWith(QLatin1Char('-'))) return kOther;
    const QString digits = between.mid(1);
    // Fewer than 18 digits always fit in a qint64, so toLongLong cannot overflow here.
    bool ok = !digits.isEmpty() && digits.size() < 18;
    for (const QChar c : digits) ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return ok ? digits.toLongLong() : kOther;
}
} // namespace

bool RecordedBefore(const QString& a, const QString& b) {
    // Stamps compare as text: digits sort as their times, and a name with
    // letters in a stamp sorts after them, as it always has.
    for (const int at : {0, 11}) {
        const int c = QStringView(a).mid(at, 10).compare(QStringView(b).mid(at, 10), Qt::CaseInsensitive);
        if (c != 0) return c < 0;
    }
    // With equal stamps, a name without a suffix (0) comes first, then "-1", "-2" and so on.
    const qint64 na = TakenNumber(a), nb = TakenNumber(b);
    if (na != nb) return na < nb;
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

QString DayText(const QDate& date) {
    const QString text = date.toString(QStringLiteral("dd/MM/yyyy"));
    // Keeps the day, the month and the last two digits of the year, six characters as in the
    // names' stamps.
    return text.mid(0, 2) + text.mid(3, 2) + text.mid(8, 2);
}

TfrmTocar::TfrmTocar(QWidget* parent) : TForm(parent), ListaImagens(new TImageList(this)) {
    setupUi(this);
    platform::BindLayout(this, layout::U_Tocar);
    // Images 0 and 1 are the two looks of the "fit to screen" item, and 2 and 3 those of the
    // "100%" item; ApplyVideoSize picks among them by FTamanhoVideo.
    for (int i = 0; i < 4; ++i) ListaImagens->Add(QImage(QStringLiteral(":/images/player/tamanho%1.png").arg(i)));
    DisplayVideo->SetPopupMenu(PopupMenuTamanhoVideo->Menu());
    SaidaSom->InputPin().Connect(PlayerVideo->AudioOutputPin());
    // Pictures keep with the sound that is heard.
    PlayerVideo->Engine().SetSoundClock(SaidaSom->Engine().Clock());
    // Black panels, as the station's other window has.
    for (QWidget* panel : {static_cast<QWidget*>(PVideoDisplay), static_cast<QWidget*>(PHoraMinuto),
                           static_cast<QWidget*>(PDisplay), static_cast<QWidget*>(PControle)}) {
        QPalette pal = panel->palette();
        pal.setColor(QPalette::Window, Qt::black);
        panel->setPalette(pal);
        panel->setAutoFillBackground(true);
    }
    DoCreate();
}

TfrmTocar::~TfrmTocar() {
    DoDestroy();
    // FormClose clears FProgressHooked after removing the filter, so the filter is removed only
    // once.
    if (FProgressHooked) TBProgress->removeEventFilter(this);
    // The media threads stop before the display and the sound they feed go.
    PlayerVideo->Close();
}

QString TfrmTocar::SettingsPath() { return ProgramFolder() + QStringLiteral("Cravelo.ini"); }

QString TfrmTocar::LanguagePackPath() { return ProgramPath() + QStringLiteral(".lcf"); }

void TfrmTocar::FormCreate() {
    TBProgress->installEventFilter(this);
    FProgressHooked = true;
    LoadPlayerSettings();

    const QString pack = LanguagePackPath();
    // With no language to take this raises, and the window opens with its
    // layout's texts and size.
    const std::int32_t lcid = ChooseStartupLanguage(pack, AddLanguageToList, this, *CBIdiomas, FIdioma);
    LoadLanguagePack(pack, lcid);
    TranslateForm(this);
    // The calendar names its months and days in the window's language.
    Calendario->setLocale(LocaleOfLanguage(lcid));

    // ApplyVideoSize flips FTamanhoVideo before applying it, so it is flipped here first to keep
    // the value read from the settings.
    FTamanhoVideo = FTamanhoVideo == 0 ? 1 : 0;
    ApplyVideoSize();
}

void TfrmTocar::LoadPlayerSettings() {
    // The folder is cleared first so that, without an ini file, it stays empty and FTamanhoVideo
    // and FIdioma keep their earlier values.
    EditDiretorio->SetText(QString());
    if (!QFile::exists(SettingsPath())) return;
    const TIniFile ini(SettingsPath());
    FTamanhoVideo = settings::Read(ini, settings::TamanhoVideo);
    FIdioma = settings::Read(ini, settings::Idioma);
    // A drive folder is rewritten as a share on the program's server when the program runs from
    // the network.
    EditDiretorio->SetText(NetworkFolder(settings::Read(ini, settings::LocalGravar), ProgramPath()));
}

void TfrmTocar::ApplyVideoSize() {
    // The flip makes each menu handler store the opposite of the state it wants: 0 stretches the
    // picture to the display, 1 shows it at its own size.
    FTamanhoVideo = FTamanhoVideo == 0 ? 1 : 0;
    DisplayVideo->SetStretch(FTamanhoVideo == 0);
    imeVideoTela->SetChecked(FTamanhoVideo == 0);
    imeVideo100->SetChecked(FTamanhoVideo == 1);
    imeVideoTela->SetImageIndex(FTamanhoVideo);
    imeVideo100->SetImageIndex(FTamanhoVideo + 2);
    ShowItemImage(imeVideoTela);
    ShowItemImage(imeVideo100);
}

void TfrmTocar::ShowItemImage(TMenuItem* item) {
    item->Action()->setIcon(QIcon(QPixmap::fromImage(ListaImagens->Image(item->ImageIndex()))));
}

void TfrmTocar::imeVideoTelaClick() {
    FTamanhoVideo = 1;
    ApplyVideoSize();
}

void TfrmTocar::imeVideo100Click() {
    FTamanhoVideo = 0;
    ApplyVideoSize();
}

void TfrmTocar::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // Only shows that the program asks for, not those the window system sends, such as a restore
    // from minimized, reset the calendar.
    if (!event->spontaneous()) Guarded(this, [&] { FormShow(); });
}

void TfrmTocar::FormShow() {
    SetShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    Calendario->SetDate(Now().date());
}

void TfrmTocar::FormClose() {
    if (FProgressHooked) TBProgress->removeEventFilter(this);
    FProgressHooked = false;
    Application()->Terminate();
}

void TfrmTocar::keyPressEvent(QKeyEvent* event) {
    Guarded(this, [&] { FormKeyDown(event->key()); });
    TForm::keyPressEvent(event);
}

void TfrmTocar::FormKeyDown(int key) {
    if (key == Qt::Key_F10) BPlayClick();
}

void TfrmTocar::BMinimizarClick() { Application()->Minimize(); }

void TfrmTocar::BSairClick() { close(); }

void TfrmTocar::LedHoraChange() {
    // The hour wraps around, so stepping past 23 gives 0 and stepping below 0 gives 23; the minute
    // wraps the same way between 0 and 59.
    if (LedHora->Value() == 24) LedHora->SetValue(0);
    if (LedHora->Value() == -1) LedHora->SetValue(23);
}

void TfrmTocar::LedMinutoChange() {
    if (LedMinuto->Value() == 60) LedMinuto->SetValue(0);
    if (LedMinuto->Value() == -1) LedMinuto->SetValue(59);
}

void TfrmTocar::EditDiretorioPropertiesButtonClick(QObject*, int) {
    // The dialog opens at the typed folder only when that folder exists.
    if (DirectoryExists(EditDiretorio->Text())) dlgAbrirPasta->SetPath(EditDiretorio->Text());
    if (dlgAbrirPasta->Execute()) EditDiretorio->SetText(dlgAbrirPasta->Path());
}

QString TfrmTocar::RecordingPath() const { return EditDiretorio->Text() + QLatin1Char('/') + FFileName; }

void TfrmTocar::FindRecording(const QString& mask, SearchDays days) {
    QStringList names;
    ListRecordings(EditDiretorio->Text() + QLatin1Char('/') + mask, names);
    // FWantedTime is the wanted minute in ms, in the same units as the name times and kDayMs.
    FWantedTime = StrToTime(QString::number(LedHora->Value()) + QLatin1Char(':') + QString::number(LedMinuto->Value()));
    for (const QString& name : names) {
        FFileStart = NameTime(name, 6);
        FFileEnd = NameTime(name, 17);
        // Counted from the chosen date, so that a file across midnight
        // covers only the minutes it holds.
        const qint64 start = FFileStart + days.began * kDayMs, end = FFileEnd + days.ended * kDayMs;
        // The first file in sort order that covers the minute wins, with both ends inclusive; with
        // none, FFileName is left as it was, so callers clear it first. Searching {-1, 0} for
        // 00:05, a file from 23:50 to 00:10 spans -10 to +10 minutes and is found.
        if (start <= FWantedTime && FWantedTime <= end) {
            FFileName = name;
            return;
        }
    }
}

QString TfrmTocar::NextRecording() const {
    if (FChain.name.isEmpty()) return {};
    const QString day = DayText(FChain.ended);
    QStringList names;
    // The next file is looked for among those that both start and end on the day the current one
    // ended.
    ListRecordings(EditDiretorio->Text() + QLatin1Char('/') + RecordingMask(day, day), names);
    // A file that began the day before comes before every file of the day.
    const bool sameDay = FChain.began == FChain.ended;
    for (const QString& name : names)
        if (!sameDay || RecordedBefore(FChain.name, name)) return name;
    return {};
}

void TfrmTocar::SayNotFound() {
    // The label's caption, followed by "...", is shown as an information box.
    MessageBox(lblArquivoVideoNaoEncontrado->Caption() + QStringLiteral("..."), kTitle, MB_OK | MB_ICONINFORMATION);
}

void TfrmTocar::BPlayClick() {
    if (!DirectoryExists(EditDiretorio->Text())) {
        MessageBox(lblLocalArquivosVideoInexistente->Caption(), kTitle, MB_OK | MB_ICONINFORMATION);
        return;
    }
    FFileName.clear();
    const QDate date = Calendario->Date();
    const QString day = DayText(date);
    SearchDays days;
    FindRecording(RecordingMask(day, day), days);
    if (!FileExists(RecordingPath())) {
        const int hour = LedHora->Value(), minute = LedMinuto->Value();
        // Only in the first ten minutes of a day is a file that began the day before tried, and
        // only in the last ten minutes one that ends the next day; the two windows never overlap.
        if (hour == 0 && minute >= 0 && minute <= 10) {
            days = {-1, 0};
            FindRecording(RecordingMask(DayText(date.addDays(-1)), day), days);
        }
        if (hour == 23 && minute >= 50 && minute <= 59) {
            days = {0, 1};
            FindRecording(RecordingMask(day, DayText(date.addDays(1))), days);
        }
        if (!FileExists(RecordingPath())) {
            SayNotFound();
            return;
        }
    }

    // The watch runs only for a file that opened.
    TimerVideo->SetEnabled(false);
    FPlaying = false;
    OpenRecording(RecordingPath());
    // FChain's fields are the file name, the day it began, the day it ended and the chosen day,
    // against which the clock counts.
    FChain = {FFileName, date.addDays(days.began), date.addDays(days.ended), date};
    const qint64 base = FileBase();
    FClock.FileOpened(base);
    const qint64 position = PlaybackClock::StartPosition(FWantedTime, base);
    // A position at or past the file's end with no later file means the minute was not recorded;
    // with a later file, the timer moves on to it.
    if (position >= PlayerVideo->Duration() && NextRecording().isEmpty()) {
        // The wanted minute is the end minute of the day's last file, and
        // the file ended before it: nothing of it was recorded.
        BStopClick();
        SayNotFound();
        return;
    }
    TimerVideo->SetEnabled(true);
    FPlaying = true;
    PlayerVideo->SetCurrentTime(position);
}

qint64 TfrmTocar::FileBase() const {
    const QDateTime named(FChain.began, QTime::fromMSecsSinceStartOfDay(FFileStart));
    // The end stamp names the start of the last minute, so a minute is added to cover all of it.
    const QDateTime namedEnd = QDateTime(FChain.ended, QTime::fromMSecsSinceStartOfDay(FFileEnd)).addSecs(60);
    // The time the recorder wrote inside the file holds the seconds its
    // name lacks; it is taken only when it lies within the minutes the name
    // gives, so a renamed file or one from elsewhere counts from its name.
    const QDateTime written = PlayerVideo->StartTime();
    const QDateTime base = written.isValid() && named <= written && written < namedEnd ? written : named;
    // The result counts from midnight of the chosen day: a file from 23:50 the day before gives
    // -86,400,000 + 85,800,000 = -600,000 ms.
    return qint64(FChain.chosen.daysTo(base.date())) * kDayMs + base.time().msecsSinceStartOfDay();
}

void TfrmTocar::OpenRecording(const QString& path) {
    // The display is cut from the player before the old file closes.
    DisplayVideo->InputPin().Disconnect();
    OpenInPlayer(path);
}

void TfrmTocar::OpenInPlayer(const QString& path) {
    PlayerVideo->SetEnabled(false);
    PlayerVideo->Close();
    PlayerVideo->SetFileName(path);
    try {
        PlayerVideo->Open();
    } catch (...) {
        // Nothing plays now: no counter or bar of the last file over a black picture.
        ShowNothingPlaying();
        // The failure is passed on to the caller, and the player stays disabled.
        throw;
    }
    PlayerVideo->SetEnabled(true);
    DisplayVideo->InputPin().Connect(PlayerVideo->OutputPin());
    // The bar counts frames, clamped to int range for very long files.
    TBProgress->SetMaxValue(int(std::min<qint64>(PlayerVideo->FrameCount(), INT32_MAX)));
}

void TfrmTocar::TimerVideoTimer() {
    // Acts only once playback has reached the last frame; FPlaying and the timer are cleared first
    // so that no further tick starts another switch while this one runs.
    if (!(PlayerVideo->CurrentFrame() == PlayerVideo->FrameCount() && FPlaying)) return;
    FPlaying = false;
    TimerVideo->SetEnabled(false);

    FFileName = NextRecording();
    if (FFileName.isEmpty() || !FileExists(RecordingPath())) {
        BStopClick();
        return;
    }
    FFileStart = NameTime(FFileName, 6);
    FFileEnd = NameTime(FFileName, 17);
    DisplayVideo->InputPin().Disconnect();
    OpenInPlayer(RecordingPath());
    FChain.name = FFileName;
    // The next file comes from the day the previous one ended, so that day becomes its start day;
    // it plays from position 0 without seeking.
    FChain.began = FChain.ended;
    FClock.FileOpened(FileBase());
    FPlaying = true;
    TimerVideo->SetEnabled(true);
    TBProgress->SetPosition(0);
}

void TfrmTocar::PlayerVideoProgress() {
    // The counter follows even during a drag, while the bar is left to the user's thumb.
    Contador->SetCaption(FClock.CounterText(PlayerVideo->CurrentTime()));
    if (FDragging) return;
    const DetachedChange detached(this);
    // Both the range and the position are set with the bar's change event held back, so following
    // playback never seeks.
    TBProgress->SetMaxValue(int(std::min<qint64>(PlayerVideo->FrameCount(), INT32_MAX)));
    TBProgress->SetPosition(int(std::min<qint64>(PlayerVideo->CurrentFrame(), INT32_MAX)));
}

// A user move of the bar seeks the player to that frame.
void TfrmTocar::TBProgressChange() { PlayerVideo->SetCurrentFrame(TBProgress->Position()); }

void TfrmTocar::TBProgressTrack() {}

void TfrmTocar::TBProgressTrackEnd() {
    PlayerVideo->Pause();
    // The paused player seeks and the display is repainted at once, so the new frame shows before
    // playback goes on.
    PlayerVideo->SetCurrentFrame(TBProgress->Position());
    DisplayVideo->repaint();
    PlayerVideo->Resume();
}

bool TfrmTocar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TBProgress && FProgressHooked) Guarded(this, [&] { ProgressWndProc(event); });
    // The filter only watches the bar and never consumes its events, so the bar still handles
    // every press and release.
    return TForm::eventFilter(watched, event);
}

void TfrmTocar::ProgressWndProc(QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return;
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on an already paused player starts no drag, so the release leaves it paused.
        if (PlayerVideo->Enabled() && !PlayerVideo->Paused()) {
            PlayerVideo->Pause();
            FDragging = true;
        }
    } else if (FDragging) {
        PlayerVideo->SetCurrentFrame(TBProgress->Position());
        PlayerVideo->Resume();
        FDragging = false;
    }
}

void TfrmTocar::BPausePequenoClick() {
    if (PlayerVideo->Paused())
        PlayerVideo->Resume();
    else
        PlayerVideo->Pause();
}

void TfrmTocar::BStopClick() {
    PlayerVideo->SetEnabled(false);
    TimerVideo->SetEnabled(false);
    // FPlaying keeps its value here; the disabled timer is what stops the move to the next file.
    ShowNothingPlaying();
}

void TfrmTocar::ShowNothingPlaying() {
    {
        const DetachedChange detached(this);
        // The reset runs with the bar's change event held back, so it does not seek the player
        // back to frame 0.
        TBProgress->SetPosition(0);
    }
    Contador->SetCaption(QStringLiteral("00:00:00"));
}

// Playback through the window against real AVI files of the lengths their
// names claim: the initial seek, the clock counter, the next file, the
// seek bar, pause and stop.
#include "platform/system/TimeText.h"
#include "platform/ui/Dialogs.h"
#include "tests/player/PlayerFixture.h"
#include "tests/support/MediaKit.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <mutex>

namespace {

constexpr int kMinute = 60000;
constexpr int kHour = 60 * kMinute;
constexpr qint64 kDayMs() { return 24LL * kHour; }

// Pauses the player at the picture of the given time as it goes out (the
// start of a file, or the minute a play action seeks to), until the test
// lets it go: what the counter first shows then does not hang on how soon
// the window's thread comes round to it.
class PictureHold {
public:
    void Attach(platform::media::TVLDSVideoPlayer& player) {
        {
            std::lock_guard lock(mutex_);
            engine_ = &player.Engine();
            armed_ = held_ = false;
        }
        tap_.Connect(player.OutputPin());
    }
    void At(int64_t time) {
        std::lock_guard lock(mutex_);
        at_ = time;
        armed_ = true;
    }
    void LetGo() {
        std::lock_guard lock(mutex_);
        armed_ = false;
        if (held_) engine_->Resume();
        held_ = false;
    }

private:
    std::mutex mutex_;
    platform::media::FilePlayer* engine_ = nullptr;
    int64_t at_ = 0;
    bool armed_ = false, held_ = false;
    platform::media::TVideoSinkPin tap_{[this](const platform::media::VideoSample& s) {
        std::lock_guard lock(mutex_);
        if (!armed_ || s.time != at_) return;
        // Paused, a seek asked for still lands, and the clock stands still.
        engine_->Pause();
        armed_ = false;
        held_ = true;
    }};
};

class PlaybackWindow : public PlayerFixture {
protected:
    // Ten minutes of a small picture at one frame a second, with sound.
    static void SetUpTestSuite() {
        clips_ = new QTemporaryDir;
        ASSERT_EQ(mediakit::Run(mediakit::FFmpeg(),
                                {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "color=c=gray:s=64x48:r=1:d=600", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=600", "-c:v", "mpeg4", "-g", "10",
                                 "-c:a", "pcm_s16le", "-ac", "1", "-shortest", Clip()}),
                  0);
    }
    static void TearDownTestSuite() { delete clips_; }
    static QString Clip() { return clips_->filePath("clip.avi"); }

    void Record(const QString& name) { ASSERT_TRUE(QFile::copy(Clip(), Rec() + "/" + name)); }
    QString Path(const QString& name) const { return Rec() + "/" + name; }

    TfrmTocar& Playing() {
        Window();
        hold.Attach(*frm->PlayerVideo);
        QObject::connect(frm->PlayerVideo, &platform::media::TVLDSVideoPlayer::OnProgress, frm.get(), [this] {
            counters.push_back(frm->Contador->Caption());
            files.push_back(frm->PlayerVideo->FileName());
        });
        return *frm;
    }
    // The first time the counter showed after the given count of shown
    // values; then the held player goes on.
    QString FirstCounter(size_t from = 0) {
        testsupport::WaitUntil([&] { return counters.size() > from; }, 30000);
        hold.LetGo();
        return counters.size() > from ? counters[from] : QString();
    }
    // What the counter first showed while the file played; then the held
    // player goes on.
    QString FirstCounterOf(const QString& name) {
        auto first = [&] { return std::find(files.begin(), files.end(), Path(name)); };
        testsupport::WaitUntil([&] { return first() != files.end(); }, 30000);
        hold.LetGo();
        return first() == files.end() ? QString() : counters[first() - files.begin()];
    }
    bool WaitForFile(const QString& name, int ms = 30000) {
        return testsupport::WaitUntil([&] { return frm->PlayerVideo->FileName() == Path(name); }, ms);
    }
    // Sends the playing file to its last seconds through the bar.
    void NearTheEnd() { frm->TBProgress->SetPosition(frm->TBProgress->MaxValue() - 2); }

    static QTemporaryDir* clips_;
    PictureHold hold;
    std::vector<QString> counters;
    std::vector<QString> files;  // playing at each shown counter
};
QTemporaryDir* PlaybackWindow::clips_ = nullptr;

const QDate kDay(2026, 12, 10);

TEST_F(PlaybackWindow, PlaysFromTheMinuteAndGoesOnWithTheNextFileOfTheDay) {
    Record("1012261000a1012261010.avi");
    Record("1012261010a1012261020.avi");
    Playing();
    Choose(kDay, 10, 5);
    hold.At(5 * 600000000LL);
    frm->BPlay->click();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(frm->PlayerVideo->FileName(), Path("1012261000a1012261010.avi"));
    EXPECT_EQ(frm->PlayerVideo->CurrentTime(), 5 * 600000000LL);
    EXPECT_TRUE(frm->FPlaying);
    EXPECT_TRUE(frm->TimerVideo->Enabled());
    EXPECT_EQ(frm->TBProgress->MaxValue(), 600);
    EXPECT_EQ(FirstCounter(), "10:05:00");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return frm->TBProgress->Position() >= 300; }));
    EXPECT_TRUE(testsupport::WaitUntil([&] { return frm->DisplayVideo->FramesReceived() > 0; }));

    // The end of the file: the next one plays from its start, the counter goes on.
    hold.At(0);
    NearTheEnd();
    ASSERT_TRUE(WaitForFile("1012261010a1012261020.avi"));
    EXPECT_EQ(frm->FClock.Base(), 10 * kHour + 10 * kMinute);
    EXPECT_LT(frm->PlayerVideo->CurrentTime(), 3 * 10000000LL);
    EXPECT_EQ(FirstCounterOf("1012261010a1012261020.avi"), "10:10:00");

    // The day's last file ends: everything stops.
    NearTheEnd();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !frm->TimerVideo->Enabled(); }, 30000));
    EXPECT_FALSE(frm->FPlaying);
    EXPECT_FALSE(frm->PlayerVideo->Enabled());
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");
    EXPECT_EQ(frm->TBProgress->Position(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Each file's counter starts from its own start stamp: a gap between files
// shows as a jump of the counter, not as a wrong time.
TEST_F(PlaybackWindow, AfterAGapTheCounterShowsTheNextFilesOwnTime) {
    struct Case {
        const char* name;
        std::vector<QString> files;
        QDate date;
        int hour, minute;
        qint64 offsetMinutes;  // into the first file
        QString firstCounter, next, nextCounter;
        qint64 nextBase;
    };
    const Case cases[] = {
        {"one minute between the files",
         {"1012261000a1012261010.avi", "1012261011a1012261021.avi"}, kDay, 10, 5, 5, "10:05:00",
         "1012261011a1012261021.avi", "10:11:00", 10 * kHour + 11 * kMinute},
        // The midnight search takes yesterday's file, and the day's first
        // file begins ten hours later.
        {"a file of the night before, the day's first file at 10:00",
         {"0912262352a1012260002.avi", "1012261000a1012261010.avi"}, kDay, 0, 1, 9, "00:01:00",
         "1012261000a1012261010.avi", "10:00:00", 10 * kHour},
        {"a file that ran into the next day, the next day's first file at 00:30",
         {"1012262352a1112260002.avi", "1112260030a1112260040.avi"}, kDay, 23, 55, 3, "23:55:00",
         "1112260030a1112260040.avi", "00:30:00", kDayMs() + 30 * kMinute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(Rec()).removeRecursively();
        QDir().mkpath(Rec());
        for (const QString& f : c.files) Record(f);
        Playing();
        Choose(c.date, c.hour, c.minute);
        hold.At(c.offsetMinutes * 600000000LL);
        frm->BPlay->click();
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_EQ(FirstCounter(), c.firstCounter);
        hold.At(0);
        NearTheEnd();
        ASSERT_TRUE(WaitForFile(c.next));
        EXPECT_EQ(frm->FClock.Base(), c.nextBase);
        EXPECT_EQ(FirstCounterOf(c.next), c.nextCounter);
        EXPECT_TRUE(boxes.Boxes().empty());
        frm.reset();
        counters.clear();
        files.clear();
    }
}

TEST_F(PlaybackWindow, StopResetsCounterAndBarWithoutASeek) {
    Record("1012261000a1012261010.avi");
    Playing();
    Choose(kDay, 10, 5);
    hold.At(5 * 600000000LL);
    frm->BPlay->click();
    ASSERT_EQ(FirstCounter(), "10:05:00");
    frm->BStop->click();
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");
    EXPECT_EQ(frm->TBProgress->Position(), 0);
    EXPECT_GE(frm->PlayerVideo->CurrentTime(), 5 * 600000000LL);
    EXPECT_FALSE(frm->PlayerVideo->Enabled());
    EXPECT_FALSE(frm->TimerVideo->Enabled());

    // Play searches again.
    Choose(kDay, 10, 7);
    const size_t shown = counters.size();
    hold.At(7 * 600000000LL);
    frm->BPlay->click();
    EXPECT_EQ(FirstCounter(shown), "10:07:00");
}

TEST_F(PlaybackWindow, ADamagedFileGivesTheErrorBoxAndNothingPlays) {
    Record("1012261000a1012261010.avi");
    dir.Write("rec/1012261100a1012261110.avi", QByteArray("RIFF\x10\0\0\0AVI LIST", 16) + QByteArray(4000, '\x5a'));
    Playing();
    Choose(kDay, 10, 5);
    hold.At(5 * 600000000LL);
    frm->BPlay->click();
    ASSERT_EQ(FirstCounter(), "10:05:00");

    Choose(kDay, 11, 5);
    frm->BPlay->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].flags, unsigned(platform::MB_ICONERROR));
    EXPECT_TRUE(boxes.Boxes()[0].text.contains("1012261100a1012261110.avi"));
    EXPECT_FALSE(frm->PlayerVideo->IsOpen());
    EXPECT_FALSE(frm->DisplayVideo->InputPin().Connected());
    EXPECT_FALSE(frm->TimerVideo->Enabled());
    EXPECT_FALSE(frm->FPlaying);
    // Nothing plays, and the counter and the bar say so.
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");
    EXPECT_EQ(frm->TBProgress->Position(), 0);

    // A later play action on a good file plays it.
    Choose(kDay, 10, 2);
    const size_t shown = counters.size();
    hold.At(2 * 600000000LL);
    frm->BPlay->click();
    EXPECT_EQ(FirstCounter(shown), "10:02:00");
    EXPECT_TRUE(frm->TimerVideo->Enabled());
}

// The box names the cause in the window's language; FFmpeg's own English
// words appear nowhere.
TEST_F(PlaybackWindow, AFileThatIsNoVideoIsSaidSoInThePacksLanguage) {
    struct Case {
        QByteArray idioma;
        QString prefix, noVideo, noPicture;
    };
    const Case cases[] = {
        {"0", "Não foi possível abrir o arquivo ", "não é um arquivo de vídeo, ou está danificado",
         "ele não contém imagem que possa ser reproduzida"},
        {"1", "Cannot open the file ", "it is not a video file, or it is damaged", "it holds no picture that can be played"},
        {"2", "No se puede abrir el archivo ", "no es un archivo de vídeo, o está dañado",
         "no contiene ninguna imagen que se pueda reproducir"},
    };
    struct File {
        QString name;
        QByteArray content;
        bool aVideoFile;  // an AVI header without pictures
    };
    const File files[] = {
        {"1012261100a1012261110.avi", QByteArray("RIFF\x10\0\0\0AVI LIST", 16) + QByteArray(4000, '\x5a'), true},
        {"1012261200a1012261210.avi", QByteArray(), false},
        {"1012261300a1012261310.avi", QByteArray("Data/Hora: not a recording\r\n").repeated(50), false},
    };
    for (const File& f : files) dir.Write("rec/" + f.name, f.content);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idioma.toStdString());
        Settings("[System]\r\niIdioma=" + c.idioma + "\r\n[Configuracao]\r\nsLocalGravar=" + Rec().toUtf8() + "\r\n");
        Window();
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(files[i].name.toStdString());
            const size_t before = boxes.Boxes().size();
            Choose(kDay, 11 + i, 5);
            frm->BPlay->click();
            ASSERT_EQ(boxes.Boxes().size(), before + 1);
            const QString text = boxes.Boxes().back().text;
            EXPECT_EQ(text, c.prefix + Path(files[i].name) + ": " + (files[i].aVideoFile ? c.noPicture : c.noVideo));
            EXPECT_FALSE(text.contains("Invalid data")) << text.toStdString();
            EXPECT_FALSE(frm->PlayerVideo->IsOpen());
        }
        frm.reset();
    }
}

// A search that finds nothing while a file plays leaves the file and the
// chain it belongs to alone, whatever date or minute it looked at.
TEST_F(PlaybackWindow, AFailedSearchLeavesThePlayingChainAlone) {
    Record("1012261000a1012261010.avi");
    Record("1012261010a1012261020.avi");
    Record("1012261020a1012261030.avi");
    Record("1112260400a1112260450.avi");
    struct Case {
        const char* name;
        QDate date;
        int hour, minute;
    };
    const Case cases[] = {
        {"a later minute of the same day", kDay, 11, 5},
        {"the next day, after the end of its files", kDay.addDays(1), 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Playing();
        Choose(kDay, 10, 5);
        hold.At(5 * 600000000LL);
        frm->BPlay->click();
        ASSERT_EQ(FirstCounter(), "10:05:00");
        const size_t shown = boxes.Boxes().size();
        Choose(c.date, c.hour, c.minute);
        frm->BPlay->click();
        ASSERT_EQ(boxes.Boxes().size(), shown + 1);
        EXPECT_EQ(boxes.Boxes().back().text, "Video file not found...");
        EXPECT_EQ(frm->PlayerVideo->FileName(), Path("1012261000a1012261010.avi"));
        EXPECT_TRUE(frm->FPlaying);
        hold.At(0);
        NearTheEnd();
        ASSERT_TRUE(WaitForFile("1012261010a1012261020.avi"));
        EXPECT_EQ(FirstCounterOf("1012261010a1012261020.avi"), "10:10:00");
        frm.reset();
        counters.clear();
        files.clear();
    }
}

// The wanted minute is the end minute of the day's last file: it plays
// from there like any other minute of the file, or, when the file holds
// nothing of that minute, says so; it never stops in silence.
TEST_F(PlaybackWindow, TheEndMinuteOfTheDaysLastFilePlaysOrIsNotFound) {
    // The clip is ten minutes long.
    Record("1012261000a1012261009.avi");
    Record("1012261100a1012261110.avi");
    Playing();
    Choose(kDay, 10, 9);
    hold.At(9 * 600000000LL);
    frm->BPlay->click();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(FirstCounter(), "10:09:00");
    EXPECT_TRUE(frm->FPlaying);

    Choose(kDay, 11, 10);
    frm->BPlay->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Video file not found...");
    EXPECT_FALSE(frm->FPlaying);
    EXPECT_FALSE(frm->TimerVideo->Enabled());
    EXPECT_EQ(frm->Contador->Caption(), "00:00:00");
    EXPECT_EQ(frm->TBProgress->Position(), 0);
}

TEST_F(PlaybackWindow, AFileStillBeingWrittenIsNeverOpened) {
    Record("1012261200.avi");
    Playing();
    Choose(kDay, 12, 5);
    frm->BPlay->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Video file not found...");
    EXPECT_FALSE(frm->PlayerVideo->IsOpen());
}

TEST_F(PlaybackWindow, AcrossMidnight) {
    Record("0912262355a1012260005.avi");
    Record("1012260005a1012260015.avi");
    Playing();
    struct Case {
        QDate date;
        int hour, minute;
        qint64 offsetMinutes;
        QString counter;
    };
    const Case cases[] = {
        {kDay, 0, 3, 8, "00:03:00"},
        {kDay.addDays(-1), 23, 55, 0, "23:55:00"},
        {kDay.addDays(-1), 23, 57, 2, "23:57:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter.toStdString());
        Choose(c.date, c.hour, c.minute);
        const size_t shown = counters.size();
        hold.At(c.offsetMinutes * 600000000LL);
        frm->BPlay->click();
        EXPECT_EQ(frm->PlayerVideo->FileName(), Path("0912262355a1012260005.avi"));
        EXPECT_EQ(frm->PlayerVideo->CurrentTime(), c.offsetMinutes * 600000000LL);
        EXPECT_EQ(FirstCounter(shown), c.counter);
    }
    // A file that ran into the next day goes on with that day's files.
    hold.At(0);
    NearTheEnd();
    ASSERT_TRUE(WaitForFile("1012260005a1012260015.avi"));
    EXPECT_EQ(FirstCounterOf("1012260005a1012260015.avi"), "00:05:00");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlaybackWindow, DraggingTheBarPausesSeeksAndResumes) {
    Record("1012261000a1012261010.avi");
    Playing();
    Choose(kDay, 10, 0);
    hold.At(0);
    frm->BPlay->click();
    ASSERT_EQ(FirstCounter(), "10:00:00");

    platform::TMMSlider* bar = frm->TBProgress;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() / 2));
    EXPECT_TRUE(frm->FDragging);
    EXPECT_TRUE(frm->PlayerVideo->Paused());
    const int pressed = bar->Position();
    EXPECT_NEAR(pressed, 300, 10);
    EXPECT_EQ(frm->PlayerVideo->CurrentFrame(), pressed);
    // Progress events leave the bar where the operator holds it.
    frm->PlayerVideoProgress();
    EXPECT_EQ(bar->Position(), pressed);

    QTest::mouseMove(bar, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    const int moved = bar->Position();
    EXPECT_NEAR(moved, 450, 10);
    EXPECT_EQ(frm->PlayerVideo->CurrentFrame(), moved);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
    EXPECT_FALSE(frm->FDragging);
    EXPECT_FALSE(frm->PlayerVideo->Paused());
    EXPECT_GE(frm->PlayerVideo->CurrentFrame(), moved);

    // Pause, then a drag: running again when it ends.
    frm->BPausePequeno->Click();
    EXPECT_TRUE(frm->PlayerVideo->Paused());
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, bar->height() / 2));
    EXPECT_FALSE(frm->PlayerVideo->Paused());
    EXPECT_NEAR(frm->PlayerVideo->CurrentFrame(), 150, 10);
    frm->BPausePequeno->Click();
    EXPECT_TRUE(frm->PlayerVideo->Paused());
    frm->BPausePequeno->Click();
    EXPECT_FALSE(frm->PlayerVideo->Paused());
}

// A recording with noise over its middle: once playback has passed the
// damage, the counter and the bar tell the picture on screen.
TEST_F(PlaybackWindow, PastTheDamageOfAFileCounterAndBarTellThePictureShown) {
    constexpr int kFps = 10;
    mediakit::ClipSpec spec;
    spec.seconds = 60;
    spec.fps = kFps;
    spec.sampleRate = 8000;
    const QString name = "1012261000a1012261001.avi";
    ASSERT_TRUE(mediakit::MakeDamagedRecording(Path(name), spec, 0.45, 96 * 1024));
    // Where the pictures lost in the noise lie, by the numbers the pictures
    // themselves show.
    const std::vector<int> shown = mediakit::DecodeFile(Path(name)).counters;
    const auto jump = std::adjacent_find(shown.begin(), shown.end(), [](int a, int b) { return b != a + 1; });
    ASSERT_NE(jump, shown.end());
    const int lostFrom = *jump + 1, lostTo = *(jump + 1);
    ASSERT_GT(lostTo - lostFrom, 2 * kFps);

    // Each picture that goes to the display, with the number it shows.
    std::mutex mutex;
    std::vector<std::pair<int, int64_t>> pictures;
    platform::media::TVideoSinkPin tap([&](const platform::media::VideoSample& s) {
        std::lock_guard lock(mutex);
        pictures.emplace_back(mediakit::ReadCounter(s.frame.get()), s.time);
    });
    auto last = [&] {
        std::lock_guard lock(mutex);
        return pictures.empty() ? std::pair<int, int64_t>{-1, -1} : pictures.back();
    };
    Playing();
    tap.Connect(frm->PlayerVideo->OutputPin());
    Choose(kDay, 10, 0);
    hold.At(0);
    frm->BPlay->click();
    ASSERT_EQ(FirstCounter(), "10:00:00");
    // From a second and a half before the damage to a second after it.
    frm->TBProgress->SetPosition(lostFrom - 15);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return last().first >= lostTo + kFps; }, 60000));
    frm->PlayerVideo->Pause();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return last().second == frm->PlayerVideo->CurrentTime(); }, 30000));
    frm->PlayerVideoProgress();
    const int onScreen = last().first;
    EXPECT_EQ(frm->TBProgress->Position(), onScreen);
    EXPECT_EQ(frm->Contador->Caption(), platform::TimeToStr(10 * kHour + onScreen / kFps * 1000));
    {
        std::lock_guard lock(mutex);
        for (const auto& [number, time] : pictures)
            if (number >= lostTo) {
                EXPECT_EQ(time, number * 10000000LL / kFps) << "picture " << number;
            }
    }

    // A seek straight past the damage lands right and stays right.
    const int target = lostTo + 5 * kFps;
    frm->TBProgress->SetPosition(target);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return last().first == target; }, 30000));
    frm->PlayerVideo->Resume();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return last().first >= target + kFps; }, 30000));
    frm->PlayerVideo->Pause();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return last().second == frm->PlayerVideo->CurrentTime(); }, 30000));
    frm->PlayerVideoProgress();
    EXPECT_EQ(frm->TBProgress->Position(), last().first);
    EXPECT_EQ(frm->Contador->Caption(), platform::TimeToStr(10 * kHour + last().first / kFps * 1000));
    tap.Release();
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PlaybackWindow, APersonPicksTheMinuteAndPressesF10) {
    now = QDateTime(QDate(2027, 2, 3), QTime(18, 30));
    Record("0302271000a0302271010.avi");
    Playing();
    frm->activateWindow();
    const QPoint up(frm->LedHora->width() - 5, 4);
    for (int i = 0; i < 10; ++i) QTest::mouseClick(frm->LedHora, Qt::LeftButton, {}, up);
    for (int i = 0; i < 5; ++i) QTest::mouseClick(frm->LedMinuto, Qt::LeftButton, {}, up);
    EXPECT_EQ(frm->LedHora->text(), "10");
    EXPECT_EQ(frm->LedMinuto->text(), "05");
    QWidget* focused = frm->focusWidget() ? frm->focusWidget() : frm.get();
    hold.At(5 * 600000000LL);
    QTest::keyClick(focused, Qt::Key_F10);
    EXPECT_EQ(FirstCounter(), "10:05:00");
    // A screen reader reads the running time on the counter.
    QAccessibleInterface* counter = QAccessible::queryAccessibleInterface(frm->Contador);
    ASSERT_TRUE(counter);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return counter->text(QAccessible::Name) > "10:05:00"; }, 30000));
    EXPECT_TRUE(counter->text(QAccessible::Name).startsWith("10:05:"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

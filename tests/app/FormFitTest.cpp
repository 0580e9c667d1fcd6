// The form at the scale the run is given (QT_SCALE_FACTOR, or WINEQT_SCALE_FACTOR under wine), in
// English, German and a pseudo-translation 40 % longer: every text fits the widget that shows it,
// no two widgets overlap, the window keeps its size and proportions, the icon is drawn at the
// screen's pixel density. A picture of each is kept.
#include "AppHarness.h"
#include "PseudoTranslator.h"

#include "app/Accessibility.h"
#include "app/CoreTexts.h"
#include "app/Startup.h"
#include "update/InstallProgress.h"
#include "update/ProbeSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTranslator>

#include <cmath>
#include <memory>
#include <ostream>

using namespace apptest;

namespace {

struct LanguageCase {
    const char* name;
    enum { English, German, Pseudo } kind;

    friend void PrintTo(const LanguageCase& tested, std::ostream* out) { *out << tested.name; }
};

// The width and height a label's text takes in its font, bold and italic parts included: its
// widest line, and a line's height (the font's, as the label lays lines out) for each line.
QSize textSize(const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    const QString plain = plainText(label.text());
    const int lines = int(plain.count(u'\n')) + 1;
    if (!Qt::mightBeRichText(label.text()))
        return {metrics.boundingRect(QRect(0, 0, 100000, 100000), int(label.alignment()), plain).width(),
                metrics.height() * lines};
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    return {int(std::ceil(document.idealWidth())), metrics.height() * lines};
}

// What does not fit, one line each.
QStringList clippedTexts(QWidget& window)
{
    QStringList clipped;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QSize needed = textSize(*label);
        const QRect room = label->contentsRect();
        if (needed.width() > room.width() || needed.height() > room.height())
            clipped << QStringLiteral("label '%1' needs %2x%3, has %4x%5")
                           .arg(plainText(label->text()))
                           .arg(needed.width())
                           .arg(needed.height())
                           .arg(room.width())
                           .arg(room.height());
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int needed = QFontMetrics(button->font()).horizontalAdvance(QString(button->text()).remove(u'&'));
        if (needed > room.width())
            clipped << QStringLiteral("button '%1' needs %2, has %3").arg(button->text()).arg(needed).arg(room.width());
    }
    for (QGroupBox* group : window.findChildren<QGroupBox*>()) {
        if (!group->isVisible())
            continue;
        const int needed = QFontMetrics(group->font()).horizontalAdvance(group->title());
        // The title is drawn after a margin at either end.
        if (needed + 2 * group->style()->pixelMetric(QStyle::PM_LayoutLeftMargin) > group->width())
            clipped << QStringLiteral("group '%1' needs %2, has %3").arg(group->title()).arg(needed).arg(group->width());
    }
    return clipped;
}

// Pairs of widgets that show something and lie over each other.
QStringList overlaps(QWidget& window)
{
    QList<QWidget*> shown;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const auto* label = qobject_cast<QLabel*>(widget);
        if (widget->isVisible() && ((label && !label->text().isEmpty()) || qobject_cast<QAbstractButton*>(widget) ||
                                    qobject_cast<QProgressBar*>(widget) || qobject_cast<QTextEdit*>(widget)))
            shown << widget;
    }
    QStringList found;
    const QRect inside = window.rect();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRect a(shown[i]->mapTo(&window, QPoint(0, 0)), shown[i]->size());
        if (!inside.contains(a))
            found << QStringLiteral("%1 leaves the window").arg(shown[i]->objectName());
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            const QRect b(shown[j]->mapTo(&window, QPoint(0, 0)), shown[j]->size());
            if (a.intersects(b))
                found << QStringLiteral("%1 over %2").arg(shown[i]->objectName(), shown[j]->objectName());
        }
    }
    return found;
}

// Every status text the window can show: the probes' situations, the phases' descriptions, and
// failures with their phase prefixes.
std::vector<std::string> statusTexts()
{
    std::vector<std::string> texts;
    for (ProbeSituation situation : {ProbeSituation::NoProbe, ProbeSituation::Ready, ProbeSituation::SeveralProbes,
                                     ProbeSituation::Unsupported})
        texts.emplace_back(statusPhrase(situation));
    for (int phase = 0; phase <= static_cast<int>(InstallPhase::Disconnecting); ++phase) {
        const InstallPhaseText& text = phaseText(static_cast<InstallPhase>(phase));
        if (text.description)
            texts.emplace_back(text.description);
        if (*text.errorPrefix)
            texts.push_back(std::string(text.errorPrefix) + "memory erase failed, unexpected tag returned");
    }
    texts.emplace_back("get loader info failed, unexpected tag returned");
    texts.emplace_back("cannot open device driver");
    return texts;
}

class FormFit : public UpdaterTest, public ::testing::WithParamInterface<LanguageCase> {
protected:
    void SetUp() override
    {
        switch (GetParam().kind) {
        case LanguageCase::English:
            break;
        case LanguageCase::German: {
            auto german = std::make_unique<QTranslator>();
            ASSERT_TRUE(loadTranslation(*german, QLocale(QLocale::German, QLocale::Germany)));
            translator = std::move(german);
            break;
        }
        case LanguageCase::Pseudo:
            translator = std::make_unique<PseudoTranslator>();
            break;
        }
        if (translator)
            QCoreApplication::installTranslator(translator.get());
        setApplicationFont();
        QApplication::setWindowIcon(applicationIcon());
    }

    void TearDown() override
    {
        UpdaterTest::TearDown();
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    }

    std::unique_ptr<QTranslator> translator;
};

} // namespace

TEST_P(FormFit, EveryTextFitsNothingOverlapsAndThePictureIsKept)
{
    attachModel(3, "T0000301");
    openWindow();
    ASSERT_NE(page(), nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(300);
    const qreal scale = window->devicePixelRatioF();

    EXPECT_EQ(window->size(), QSize(650, 512)) << "at scale " << scale;
    EXPECT_EQ(clippedTexts(*window).join(u'\n').toStdString(), "") << "at scale " << scale;
    EXPECT_EQ(overlaps(*window).join(u'\n').toStdString(), "") << "at scale " << scale;
    if (GetParam().kind != LanguageCase::English) {
        EXPECT_NE(plainText(text("statusLabel")), QStringLiteral("Device ready.")) << "the window is not translated";
        EXPECT_NE(installButton()->text(), QStringLiteral("&Install Firmware"));
    }

    // The picture of the window as the screen shows it: its size in the screen's pixels keeps the
    // form's proportions.
    const QRect frame = window->geometry();
    QImage picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    if (picture.isNull())
        picture = window->grab().toImage();
    EXPECT_NEAR(picture.width(), 650 * scale, 1);
    EXPECT_NEAR(picture.height(), 512 * scale, 1);
    EXPECT_TRUE(picture.save(QStringLiteral("%1/form-%2-%3.png")
                                 .arg(QStringLiteral(QV_PICTURE_DIR), QString::fromLatin1(GetParam().name))
                                 .arg(scale)));

    // The icon the window system shows: drawn at the screen's density, not a small one scaled up.
    for (int size : {16, 32, 48}) {
        const QPixmap icon = window->windowIcon().pixmap(QSize(size, size), scale);
        EXPECT_EQ(icon.size(), QSize(size, size) * scale) << size << " at scale " << scale;
    }

    // Every status text, in turn, fits the status line.
    for (const std::string& status : statusTexts()) {
        window->setStatus(shownCoreText(status), true);
        EXPECT_EQ(clippedTexts(*window).join(u'\n').toStdString(), "") << status << " at scale " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, FormFit,
                         ::testing::Values(LanguageCase{"English", LanguageCase::English},
                                           LanguageCase{"German", LanguageCase::German},
                                           LanguageCase{"Pseudo", LanguageCase::Pseudo}),
                         [](const ::testing::TestParamInfo<LanguageCase>& tested) { return std::string(tested.param.name); });

// The program's own choice, from the system's language: QV_SYSTEM_LANGUAGE names the language the
// run's system is set to (LANGUAGE on Linux, the user's locale that wine takes from LANG).
TEST(SystemLanguage, ChoosesTheWindowsTranslation)
{
    const QString expected = qEnvironmentVariable("QV_SYSTEM_LANGUAGE");
    if (expected.isEmpty())
        GTEST_SKIP() << "QV_SYSTEM_LANGUAGE names no language for this run";
    QTranslator translator;
    ASSERT_TRUE(loadTranslation(translator, QLocale::system())) << QLocale::system().uiLanguages().join(u' ').toStdString();
    EXPECT_EQ(translator.language(), expected);
    EXPECT_EQ(translator.translate(coreTextContext, "Device ready."), QStringLiteral("Gerät bereit."));
}

// The language rule on Windows: a user whose Windows speaks English gets the English window,
// without --lang or ZOVIZ_LANG (run with Wine's locale set from LANG=en_US.UTF-8).
#include <QApplication>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "window/WindowLanguage.h"
#include "window/ZodavAzuvidEvudiduvo.h"

class WindowLanguageWineTest : public QObject
{
    Q_OBJECT

private slots:
    void anEnglishWindowsUserGetsTheEnglishWindow()
    {
        QVERIFY2(qEnvironmentVariableIsEmpty(WindowLanguage::kVariable), "ZOVIZ_LANG must be unset here");
        const QStringList uiLanguages = QLocale::system().uiLanguages();
        QVERIFY2(!uiLanguages.isEmpty() && uiLanguages.first().startsWith(QStringLiteral("en")),
                 qPrintable(QStringLiteral("Windows' UI languages: ") + uiLanguages.join(u',')));

        QStringList arguments{QStringLiteral("zoviz")};
        WindowLanguage::Language language = WindowLanguage::Language::Chinese;
        QString problem;
        QVERIFY(WindowLanguage::choose(&arguments, &language, &problem));
        QCOMPARE(language, WindowLanguage::Language::English);
        QVERIFY(WindowLanguage::install(*QCoreApplication::instance(), language));

        // Every button of the window reads without a Chinese character.
        ZodavAzuvidEvudiduvo window;
        const QRegularExpression chinese(QStringLiteral("[\\x{3400}-\\x{9FFF}]"));
        const QList<QPushButton *> buttons = window.findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        for (const QPushButton *button : buttons)
            QVERIFY2(!button->text().contains(chinese),
                     qPrintable(button->objectName() + QStringLiteral(": ") + button->text()));
    }
};

QTEST_MAIN(WindowLanguageWineTest)
#include "WindowLanguageWineTest.moc"

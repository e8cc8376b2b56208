#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Which language the window speaks. Its texts are written in Chinese, and Chinese is what it
// shows to a Chinese system and to the C/POSIX locale (scripts and tests see the texts as
// written); every other system language gets the English translation, which a German or
// French user reads more easily than Chinese. `--lang zh|en` on the command line, or
// ZOVIZ_LANG, decides instead.
class WindowLanguage
{
public:
    enum class Language
    {
        Chinese,
        English,
    };

    static constexpr const char *kVariable = "ZOVIZ_LANG";
    static constexpr const char *kOption = "--lang";

    // The language for the system's UI languages, most preferred first (QLocale::uiLanguages():
    // "zh-CN", "de-DE", "C", ...).
    static Language forUiLanguages(const QStringList &uiLanguages);

    // "zh" or "en" (any case) into *language; false for anything else.
    static bool parse(const QString &text, Language *language);

    // The language for this start of the program: `--lang VALUE` or `--lang=VALUE` in arguments
    // (taken out of them, so that the remaining arguments read as before), else ZOVIZ_LANG, else
    // the system's UI languages. False with *error when --lang's value is not zh or en, or it has
    // none: a usage error. A ZOVIZ_LANG other than zh or en is passed over with *warning (when
    // given): the program may have been started from a menu, where an error would go unseen.
    static bool choose(QStringList *arguments, Language *language, QString *error,
                       QString *warning = nullptr);

    // Installs the translation of language into app (nothing for Chinese, the texts' own
    // language). False when the translation cannot be loaded.
    static bool install(QCoreApplication &app, Language language);

    // Installs Qt's own translation of its dialogs and buttons ("Look in", "Cancel", "… already
    // exists. Do you want to replace it?") for language, so that a Chinese window shows them in
    // Chinese too (nothing for English, Qt's own language). It is looked for in the folder
    // "translations" beside the program (where the Windows program ships it), then in Qt's. The
    // file's name when it is not found; empty when installed or not needed.
    static QString installQtTranslation(QCoreApplication &app, Language language);
};

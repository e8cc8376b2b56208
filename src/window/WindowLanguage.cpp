/*
 * Decides the window's language and installs the translations it needs. choose tries, in order,
 * the --lang option, then ZOVIZ_LANG, then the system's UI languages through forUiLanguages; parse
 * serves the first two. install loads the program's English translation from resources.
 * installQtTranslation loads Qt's own Chinese strings. Both take the application object as the
 * parent of their translators.
 */
#include "window/WindowLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

constexpr const char *kEnglishTranslation = ":/i18n/zoviz_en.qm";

} // namespace

WindowLanguage::Language WindowLanguage::forUiLanguages(const QStringList &uiLanguages)
{
    // Only the most preferred language counts: ["de-DE", "zh-CN"] gives English. An empty list
    // counts as Chinese.
    const QString first = uiLanguages.isEmpty() ? QString() : uiLanguages.first();
    // The case-insensitive prefix covers "zh-CN", "zh-TW" and "zh-Hant-HK" alike.
    if (first.isEmpty() || first == QLatin1String("C") || first == QLatin1String("POSIX") ||
        first.startsWith(QLatin1String("zh"), Qt::CaseInsensitive))
        return Language::Chinese;
    return Language::English;
}

bool WindowLanguage::parse(const QString &text, Language *language)
{
    if (text.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0) {
        *language = Language::Chinese;
        return true;
    }
    if (text.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) {
        *language = Language::English;
        return true;
    }
    return false;
}

bool WindowLanguage::choose(QStringList *arguments, Language *language, QString *error, QString *warning)
{
    const QString option = QLatin1String(kOption);
    QString chosen;
    bool given = false;
    // The index stays put after a removal because the next argument slides into its place. Each
    // --lang overwrites chosen, so "--lang en --lang=zh" ends with zh.
    for (int index = 1; index < arguments->size();) {
        const QString argument = arguments->at(index);
        if (argument == option) {
            // A trailing "--lang" has no value, which is an error. "--lang --station" takes
            // "--station" as the value and fails in parse below.
            if (index + 1 >= arguments->size()) {
                *error = QStringLiteral("%1 needs a value: zh or en").arg(option);
                return false;
            }
            chosen = arguments->at(index + 1);
            // The option and its value both go, so later parsing never sees the value as an
            // argument.
            arguments->remove(index, 2);
            given = true;
        } else if (argument.startsWith(option + QLatin1Char('='))) {
            chosen = argument.mid(option.size() + 1);
            arguments->remove(index);
            given = true;
        } else {
            ++index;
        }
    }
    // A given value beats the environment even when it is invalid: the result is an error, not a
    // fallback.
    if (given) {
        if (parse(chosen, language))
            return true;
        *error = QStringLiteral("%1 takes zh or en, not \"%2\"").arg(option, chosen);
        return false;
    }
    const QString variable = qEnvironmentVariable(kVariable);
    // An empty variable counts as unset and gives no warning.
    if (!variable.isEmpty()) {
        if (parse(variable, language))
            return true;
        // With no warning pointer, an invalid variable is passed over silently.
        if (warning != nullptr)
            *warning = QStringLiteral("%1 takes zh or en, not \"%2\"; the system's language decides")
                           .arg(QLatin1String(kVariable), variable);
    }
    *language = forUiLanguages(QLocale::system().uiLanguages());
    return true;
}

bool WindowLanguage::install(QCoreApplication &app, Language language)
{
    // The source texts are Chinese, so no translator is needed.
    if (language == Language::Chinese)
        return true;
    // Parented to app, the translator lives as long as the application once installed. A failed
    // load deletes it at once.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLatin1String(kEnglishTranslation))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

QString WindowLanguage::installQtTranslation(QCoreApplication &app, Language language)
{
    if (language == Language::English)
        return QString();
    const QString name = QStringLiteral("qtbase_zh_CN.qm");
    // The folder beside the program is tried first, then Qt's translations path. The first folder
    // that both loads and installs the file wins.
    const QStringList folders{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString &folder : folders) {
        auto *translator = new QTranslator(&app);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
            return QString();
        // A translator that failed is deleted before the next folder is tried, so nothing piles up
        // under app.
        delete translator;
    }
    // The missing file's name is returned for the caller to report.
    return name;
}

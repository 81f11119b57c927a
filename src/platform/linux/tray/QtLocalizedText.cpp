#include "tray/QtLocalizedText.h"

#include <QCoreApplication>

// The compiled translations live in a resource of a static library: the linker keeps it only
// when something names it.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(orvane_translations);
}

namespace orvane::os {

namespace {

// Where the build puts the compiled translations among the program's resources.
const QString kTranslations = QStringLiteral(":/i18n");
const QString kBaseName = QStringLiteral("orvanemenu");

} // namespace

QtLocalizedText::QtLocalizedText()
    : QtLocalizedText(QLocale::system())
{
}

QtLocalizedText::QtLocalizedText(const QLocale& locale)
{
    initTranslationResources();
    // The texts are keyed by id, so even English needs its own translation; it answers
    // whatever the user's language leaves out.
    if (english_.load(kBaseName + QStringLiteral("_en"), kTranslations))
        QCoreApplication::installTranslator(&english_);
    if (local_.load(locale, kBaseName, QStringLiteral("_"), kTranslations) && local_.filePath() != english_.filePath())
        QCoreApplication::installTranslator(&local_);
}

QtLocalizedText::~QtLocalizedText()
{
    QCoreApplication::removeTranslator(&local_);
    QCoreApplication::removeTranslator(&english_);
}

std::string QtLocalizedText::localizedString(const std::string& key) const
{
    return qtTrId(key.c_str()).toStdString();
}

} // namespace orvane::os

#pragma once
// Menu texts by key from the Qt Linguist translations built into the program (id-based, qtTrId).
#include "platform/LocalizedText.h"

#include <QLocale>
#include <QTranslator>

namespace orvane::os {

class QtLocalizedText final : public LocalizedText {
public:
    // The user's language as the environment gives it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
    QtLocalizedText();
    // Installs the English texts, then those of `locale`'s languages over them, into the
    // application object, which must exist.
    explicit QtLocalizedText(const QLocale& locale);
    ~QtLocalizedText() override;
    QtLocalizedText(const QtLocalizedText&) = delete;
    QtLocalizedText& operator=(const QtLocalizedText&) = delete;

    // The text for `key` in the user's language, else in English, else the key itself.
    std::string localizedString(const std::string& key) const override;

private:
    QTranslator english_;
    QTranslator local_;
};

} // namespace orvane::os

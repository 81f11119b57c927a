// The defaults file as the program finds it on disk, whatever it holds: read, one setting
// written back, read again. Qt's JSON reader, which read the file in earlier versions, is the
// independent judge of what must read.
#include "Check.h"
#include "settings/Settings.h"
#include "core/JsonDefaultsStore.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys the program reads, as it reads them.
struct Seen {
    std::optional<orvane::DefaultsArray> slots;
    std::vector<std::optional<std::string>> strings;
    bool operator==(const Seen&) const = default;
};

Seen readKeys(const orvane::DefaultsStore& store)
{
    Seen seen { store.arrayForKey("hotkeyChannels"), {} };
    for (const char* key : { "streamBaseURL", "rewindHostMarker", "updateFeedURL", "audioSink" })
        seen.strings.push_back(store.stringForKey(key));
    return seen;
}

// On tmpfs where there is one: every input is written and read back several times. Removed
// when the run ends.
const QTemporaryDir& directory()
{
    static const QTemporaryDir made(QFile::exists(QStringLiteral("/dev/shm"))
            ? QStringLiteral("/dev/shm/orvane-fuzz-XXXXXX")
            : QString());
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FUZZ_CHECK(directory().isValid());
    const QString path = directory().filePath(QStringLiteral("defaults.json"));
    const QString aside = path + QStringLiteral(".corrupt");
    QFile::remove(aside);
    const QByteArray original(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(original) == original.size());
    }

    Seen before;
    {
        orvane::os::JsonDefaultsStore store(path.toStdString());
        before = readKeys(store);
        // Whatever the file holds, the settings keep only values that pass their own checks.
        std::vector<std::string> problems;
        const orvane::Settings settings
            = orvane::loadSettings(store, [](const char*) { return std::nullopt; }, problems);
        const std::string& base = settings.streams.streamBaseURL;
        FUZZ_CHECK(base.empty() || !orvane::streamBaseURLProblem(base));
        FUZZ_CHECK(settings.updateFeedURL.empty() || !orvane::feedURLProblem(settings.updateFeedURL));
        store.setString("fuzzProbe", "written");
    }

    const QJsonDocument written = QJsonDocument::fromJson(readAll(path));
    FUZZ_CHECK(written.isObject() && written.object().value(QStringLiteral("fuzzProbe")).toString() == "written");
    orvane::os::JsonDefaultsStore reread(path.toStdString());
    if (QFile::exists(aside)) {
        // An unreadable file is kept byte for byte, and nothing was read from it.
        FUZZ_CHECK(readAll(aside) == original);
        FUZZ_CHECK(before == (Seen { std::nullopt, { std::nullopt, std::nullopt, std::nullopt, std::nullopt } }));
        FUZZ_CHECK(written.object().size() == 1);
    } else {
        // A readable file keeps every key and every value the program reads through a write.
        const QJsonDocument parsed = QJsonDocument::fromJson(original);
        FUZZ_CHECK(parsed.isObject());
        QJsonObject expected = parsed.object();
        expected.insert(QStringLiteral("fuzzProbe"), QStringLiteral("written"));
        FUZZ_CHECK(written.object().keys() == expected.keys());
        FUZZ_CHECK(readKeys(reread) == before);
    }
    return 0;
}

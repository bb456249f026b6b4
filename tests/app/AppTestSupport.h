#pragma once
// What the window tests share: sample installations in a temporary folder, settings kept in
// memory, a message-box recorder, and gestures (click a row, pick a combo item) done as a user
// would do them.
#include <QComboBox>
#include <QListView>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/Form1.h"
#include "sample/sample.h"

namespace apptest {

class MemorySettings final : public app::SettingsStore {
public:
    std::string readValue(std::string_view key) override;
    bool writeValue(std::string_view key, std::string_view value) override;
    std::string filePath() const override { return "memory"; }

    std::map<std::string, std::string, std::less<>> values;
    std::vector<std::pair<std::string, std::string>> writes;
};

// The running programs the folder picker sees: a fixed desktop, never this machine's.
class StandInGatherer final : public locator::Gatherer {
public:
    locator::GatherResult gather() override { return {windows, unavailable}; }
    std::string hostFolder(const locator::RunningProgramItem& item) const override;

    std::vector<locator::WindowInfo> windows;
    std::string unavailable;
    std::map<std::string, std::string> hostFolders;   // the item's folder -> the folder box text
};

struct MessageRecorder {
    QStringList captions;
    QStringList texts;
    app::MessageBoxFn fn();
};

enum class Layout {
    Sample,          // as the generator makes it: string data sets come first on both sides
    SequenceFirst,   // the first data name of each side is the sequence data set 日线指标
};

struct Installation {
    QTemporaryDir root;
    QString tdx, dzh;
    [[nodiscard]] std::string dzhSequenceFile(const std::string& code) const;
    [[nodiscard]] std::string dzhStringFile() const;
};
[[nodiscard]] std::unique_ptr<Installation> makeInstallation(Layout layout, int stocks = 40, int records = 250);

struct FormUnderTest {
    std::unique_ptr<app::Form1> form;
    MemorySettings* settings = nullptr;   // owned by the form
    StandInGatherer* gatherer = nullptr;  // owned by the form
    MessageRecorder messages;
    QStringList questions;   // asked with a yes and a no button, answered with answerYes
    bool answerYes = true;
    QStringList openedFolders;   // shown in the file manager
};
// A shown window whose settings point at the given folders; waits for the first read unless
// told otherwise.
[[nodiscard]] std::unique_ptr<FormUnderTest> startForm(const QString& tdx, const QString& dzh,
                                                       bool waitFirstRead = true, int refreshIntervalMs = 15,
                                                       io::FileSystem* fileSystem = nullptr,
                                                       const chrome::MakerSettings& maker = {});
bool waitForFirstRead(app::Form1& form);

// A shown window whose settings are a real file beside it (the sync plan lives there), on the
// given installation; waits for the first read.
struct WindowOnFile {
    QTemporaryDir appDir;
    std::unique_ptr<Installation> inst;
    MessageRecorder messages;
    std::unique_ptr<app::Form1> form;
    explicit WindowOnFile(std::unique_ptr<Installation> installation, int refreshIntervalMs = 40);
};

// The message of a log line (with its leading blank), the time of day taken off.
[[nodiscard]] QString messageOf(const QString& line);
[[nodiscard]] QStringList messages(const app::Form1& form);   // newest first
[[nodiscard]] int countMessages(const app::Form1& form, const QString& message);
[[nodiscard]] int countStartingWith(const app::Form1& form, const QString& prefix);

void clickRow(QListView* list, int row);
void chooseItem(QComboBox* combo, int row);
[[nodiscard]] int findItem(const QComboBox* combo, const QString& text);
[[nodiscard]] QStringList items(const app::Form1& form, const QListView* list);

[[nodiscard]] std::string readBytes(const std::string& path);
[[nodiscard]] QString q(const std::string& utf8);

}  // namespace apptest
